// `ponto --punch CARD`: one punch recorded as the punch field would record
// it, with no window, for card readers on other devices and for scripts.
#ifndef APP_CORE_PUNCH_COMMAND_H_
#define APP_CORE_PUNCH_COMMAND_H_

#include <ostream>
#include <string>

#include "app/core/tables.h"
#include "platform/clock.h"

namespace app {

// Exit codes of the command.
enum TPunchExit {
  peStored = 0,
  peRefused = 1,
  peUnknownCard = 2,  // also: the card's length is not the card length
  peError = 3,
};

// Opens the three tables in `data_dir` (an error, creating nothing, when a
// table file is missing; a missing index is made again), makes sure the
// settings record exists and records a punch of `card` (UTF-8),
// flushed to the disk before it is reported as stored. Writes one line on
// `out` telling what happened (errors on `err`). A folder, table or index
// this user may not write is an error said before anything is opened
// ("Erro: sem permissão para gravar em PATH; nenhum ponto foi registrado."),
// and so is a table or index name taken by a symbolic link, a FIFO or
// anything else that is not a regular file ("Erro: PATH não é um arquivo
// comum; nenhum ponto foi registrado.").
int RunPunchCommand(const std::string& data_dir, const std::string& card,
                    const platform::TClock& clock, std::ostream& out,
                    std::ostream& err);

}  // namespace app

#endif  // APP_CORE_PUNCH_COMMAND_H_
