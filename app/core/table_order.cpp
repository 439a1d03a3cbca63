/*
 * Sets a dBase table's index field names to the sort field; any other dataset is left untouched.
 */
#include "app/core/table_order.h"

#include "storage/dbf.h"

namespace app {

void SelectOrderBySortField(db::TDataSet& dataset,
                            const std::string& sort_field) {
  if (auto* table = dynamic_cast<storage::TDbf*>(&dataset)) {
    table->SetIndexFieldNames(sort_field);
  }
}

}  // namespace app
