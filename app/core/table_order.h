// Choosing the order of a dataset by the sort field of a declared index, as
// the window's rules do ("NUMERO" gives the people table its tag PESSOAS01;
// "Data", which no tag is declared on, gives the punch table its physical
// order). Datasets other than dBase tables keep their order.
#ifndef APP_CORE_TABLE_ORDER_H_
#define APP_CORE_TABLE_ORDER_H_

#include <string>

namespace db {
class TDataSet;
}

namespace app {

// Selects the index whose sort field is `sort_field` on a table dataset, or
// its physical order when none is. Pending edits are posted or cancelled
// first, as any change of order does.
void SelectOrderBySortField(db::TDataSet& dataset,
                            const std::string& sort_field);

}  // namespace app

#endif  // APP_CORE_TABLE_ORDER_H_
