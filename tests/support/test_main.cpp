/*
 * Program entry that passes every argument unchanged to RunTestMain.
 */
#include "tests/support/support.h"

namespace testing_support {
int RunTestMain(int argc, char** argv);
}

int main(int argc, char** argv) {
  return testing_support::RunTestMain(argc, argv);
}
