// Any bytes as a vCard file: the reader must stop with a located error or give cards numbered
// one by one, each property with a name of the grammar's characters and a value that splits
// into components.
#include <cctype>
#include <cstdio>
#include <string>

#include "cli/vcard_reader.h"
#include "targets.h"

namespace dt::fuzz {

void vcard_reader(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return;
  std::FILE* f = fmemopen(const_cast<std::uint8_t*>(data), size, "rb");
  if (!f) return;
  long cards = 0;
  const auto error = cli::read_vcards(f, [&](const cli::VcardCard& card) {
    fuzz_check(card.number == ++cards, "cards are numbered one by one");
    fuzz_check(card.version == "2.1" || card.version == "3.0" || card.version == "4.0", "a card has a known VERSION");
    for (const cli::VcardProperty& p : card.properties) {
      fuzz_check(!p.name.empty(), "a property has a name");
      for (char c : p.name)
        fuzz_check(std::isupper(static_cast<unsigned char>(c)) || std::isdigit(static_cast<unsigned char>(c)) ||
                       c == '-' || c == '_',
                   "a property name is upper-case letters, digits and dashes");
      fuzz_check(p.line >= card.line, "a property starts after its card's BEGIN");
      fuzz_check(!cli::vcard_components(p.value, ';', card.version == "2.1").empty(), "a value has components");
      (void)cli::vcard_text(p.value, false);
    }
    return true;
  });
  std::fclose(f);
  if (error) fuzz_check(!error->what.empty() && error->line >= 0 && error->card <= cards + 1, "an error says where");
}

}  // namespace dt::fuzz
