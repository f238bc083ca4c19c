// The text functions as the static Tessgate has them: linked statically with ICU's common library
// and without ICU's data. For each line of standard input it prints the lowercased text and its NFC
// form, separated by a tab.
#include <iostream>
#include <string>

#include "base/Text.h"

int main() {
  std::string line;
  while (std::getline(std::cin, line)) std::cout << brelt::lowercased(line) << '\t' << brelt::nfc(line) << '\n';
  return 0;
}
