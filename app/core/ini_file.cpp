#include "app/core/ini_file.h"

#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/sysutils.h"

namespace app {

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

std::string Key(std::string_view section, std::string_view key) {
  return platform::AnsiUpperCase(platform::Trim(section)) + "\n" +
         platform::AnsiUpperCase(platform::Trim(key));
}

// False when `text` holds a control byte no text file holds (NUL among
// them): it is a picture, a program, some other file. Tab, line ends, form
// feeds and the end mark old editors append (26) are text.
bool IsText(std::string_view text) {
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 && !(byte >= 0x09 && byte <= 0x0D) && byte != 0x1A) {
      return false;
    }
  }
  return true;
}

// The length of the UTF-8 sequence that starts at text[i], or 0 when the
// bytes there are not one (overlong forms, surrogates and code points above
// U+10FFFF included).
std::size_t Utf8SequenceAt(std::string_view text, std::size_t i) {
  const auto byte = [&](std::size_t k) {
    return static_cast<unsigned char>(text[k]);
  };
  const unsigned char lead = byte(i);
  if (lead < 0x80) return 1;
  std::size_t length;
  unsigned char low = 0x80, high = 0xBF;  // bounds of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (i + length > text.size()) return 0;
  if (byte(i + 1) < low || byte(i + 1) > high) return 0;
  for (std::size_t k = 2; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
  }
  return length;
}

// True when `text` is valid UTF-8 and not plain ASCII: only then is it
// read as UTF-8 (plain ASCII reads the same either way).
bool IsUtf8BeyondAscii(std::string_view text) {
  bool beyond = false;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = Utf8SequenceAt(text, i);
    if (length == 0) return false;
    beyond = beyond || length > 1;
    i += length;
  }
  return beyond;
}

}  // namespace

void TIniFile::AddProblem(std::string text) {
  if (problems_.size() < kMaxProblems) {
    problems_.push_back(std::move(text));
    return;
  }
  ++more_problems_;
  std::string more = "e mais " + std::to_string(more_problems_) +
                     " linha(s) ignorada(s) pelo mesmo motivo.";
  if (problems_.size() == kMaxProblems) {
    problems_.push_back(std::move(more));
  } else {
    problems_.back() = std::move(more);
  }
}

TIniFile TIniFile::FromText(std::string_view text) {
  TIniFile ini;
  if (!IsText(text)) {
    // cp1252: "não é um arquivo de texto"
    ini.AddProblem(
        "n\xE3o \xE9 um arquivo de texto (tem bytes de controle); foi "
        "ignorado inteiro.");
    return ini;
  }
  if (text.substr(0, kUtf8Bom.size()) == kUtf8Bom) {
    text.remove_prefix(kUtf8Bom.size());
  }
  std::string converted;
  if (IsUtf8BeyondAscii(text)) {
    converted = platform::Utf8ToCodePage(text, platform::AnsiCodePage());
    text = converted;
  }
  std::string section;
  for (std::size_t number = 1; !text.empty(); ++number) {
    const std::size_t end = text.find('\n');
    const std::string_view raw = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view()
                                         : text.substr(end + 1);
    if (raw.size() > kMaxLineBytes) {
      // Its start says which key it was meant to be.
      ini.AddProblem("linha " + std::to_string(number) + " (" +
                     std::string(platform::Trim(raw.substr(0, 16))) +
                     "...): mais de " + std::to_string(kMaxLineBytes) +
                     " caracteres; ignorada.");
      continue;
    }
    const std::string_view line = platform::Trim(raw);
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      const std::size_t close = line.find(']');
      section = std::string(line.substr(1, close == std::string_view::npos
                                               ? std::string_view::npos
                                               : close - 1));
      continue;
    }
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    ini.values_.emplace(Key(section, line.substr(0, eq)),
                        std::string(platform::Trim(line.substr(eq + 1))));
  }
  return ini;
}

TIniFile TIniFile::FromFile(const std::string& path) {
  bool cut = false;
  const std::string text = platform::ReadFileHead(path, kMaxFileBytes, &cut);
  if (!cut) return FromText(text);
  // The last line read may be cut in the middle: it is dropped too.
  const std::size_t last = text.rfind('\n');
  TIniFile ini = FromText(std::string_view(text).substr(
      0, last == std::string::npos ? 0 : last + 1));
  ini.problems_.insert(ini.problems_.begin(),
                       "passa de " + std::to_string(kMaxFileBytes >> 20) +
                           " MiB; o resto foi ignorado.");
  return ini;
}

std::string TIniFile::ReadString(std::string_view section, std::string_view key,
                                 std::string_view default_value) const {
  auto it = values_.find(Key(section, key));
  return it == values_.end() ? std::string(default_value) : it->second;
}

bool TIniFile::Contains(std::string_view section, std::string_view key) const {
  return values_.count(Key(section, key)) != 0;
}

}  // namespace app
