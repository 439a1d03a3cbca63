// Exact numbers between JSON and number fields. A number field holds up to
// 20 digits as text; a double keeps 15 to 17 of them and a 64-bit integer
// 19, so numbers travel as their decimal text wherever they could lose a
// digit: JSON input keeps the text of every number with a fraction or an
// exponent (and of integers beyond 64 bits), dump writes the stored text.
#include <cstdint>
#include <string>

#include "tools/dbftool.h"

namespace tools {
namespace {

constexpr char kNumberKey[] = "$number";

// The DOM builder of the JSON library, except that numbers it would turn
// into doubles are kept as their text.
class TExactSax {
 public:
  explicit TExactSax(Json& result) : dom_(result, false) {}

  bool null() { return dom_.null(); }
  bool boolean(bool value) { return dom_.boolean(value); }
  bool number_integer(Json::number_integer_t value) {
    return dom_.number_integer(value);
  }
  bool number_unsigned(Json::number_unsigned_t value) {
    return dom_.number_unsigned(value);
  }
  bool number_float(Json::number_float_t, const std::string& text) {
    std::string copy = text;
    return dom_.start_object(1) && dom_.key(const_cast<std::string&>(key_)) &&
           dom_.string(copy) && dom_.end_object();
  }
  bool string(std::string& value) { return dom_.string(value); }
  bool binary(Json::binary_t& value) { return dom_.binary(value); }
  bool start_object(std::size_t n) { return dom_.start_object(n); }
  bool key(std::string& value) { return dom_.key(value); }
  bool end_object() { return dom_.end_object(); }
  bool start_array(std::size_t n) { return dom_.start_array(n); }
  bool end_array() { return dom_.end_array(); }
  bool parse_error(std::size_t position, const std::string& token,
                   const nlohmann::detail::exception& e) {
    (void)position;
    (void)token;
    message_ = e.what();
    return false;
  }
  const std::string& Message() const { return message_; }

 private:
  nlohmann::detail::json_sax_dom_parser<Json> dom_;
  std::string key_ = kNumberKey;
  std::string message_;
};

void WriteJson(const Json& value, std::string& out) {
  if (const std::string* number = NumberText(value)) {
    out += *number;
  } else if (value.is_object()) {
    out += '{';
    bool first = true;
    for (const auto& [key, item] : value.items()) {
      if (!first) out += ',';
      first = false;
      out += Json(key).dump(-1, ' ', false, Json::error_handler_t::replace);
      out += ':';
      WriteJson(item, out);
    }
    out += '}';
  } else if (value.is_array()) {
    out += '[';
    for (size_t i = 0; i < value.size(); ++i) {
      if (i > 0) out += ',';
      WriteJson(value[i], out);
    }
    out += ']';
  } else {
    out += value.dump(-1, ' ', false, Json::error_handler_t::replace);
  }
}

// The parts of a number text: sign, every digit, and where the decimal
// point stands among them (counted from the first digit).
struct TDecimal {
  bool negative = false;
  std::string digits;
  int64_t point = 0;
};

bool ParseDecimal(std::string_view text, TDecimal& d) {
  size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    d.negative = text[i++] == '-';
  }
  size_t count = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++count) {
    d.digits += text[i];
  }
  d.point = static_cast<int64_t>(count);
  if (i < text.size() && text[i] == '.') {
    for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
      d.digits += text[i];
      ++count;
    }
  }
  if (count == 0) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool minus = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
      minus = text[i++] == '-';
    }
    int64_t exponent = 0;
    size_t start = i;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
      if (exponent < 100000) exponent = exponent * 10 + (text[i] - '0');
    }
    if (i == start) return false;
    d.point += minus ? -exponent : exponent;
  }
  return i == text.size();
}

}  // namespace

Json NumberJson(std::string text) {
  return Json{{kNumberKey, std::move(text)}};
}

const std::string* NumberText(const Json& value) {
  if (!value.is_object() || value.size() != 1) return nullptr;
  auto it = value.find(kNumberKey);
  if (it == value.end() || !it->is_string()) return nullptr;
  return it->get_ptr<const std::string*>();
}

Json ParseJsonLine(const std::string& line) {
  Json result;
  TExactSax sax(result);
  if (!Json::sax_parse(line, &sax)) {
    throw ERefused("not JSON: " + sax.Message());
  }
  return result;
}

std::string JsonText(const Json& value) {
  std::string out;
  WriteJson(value, out);
  return out;
}

bool FixedText(std::string_view number, int width, int decimals,
               std::string& out) {
  TDecimal d;
  if (!ParseDecimal(number, d) || decimals < 0) return false;
  // Leading zeros say nothing; then the point's place bounds the work.
  size_t lead_zeros = d.digits.find_first_not_of('0');
  if (lead_zeros == std::string::npos) lead_zeros = d.digits.size();
  d.digits.erase(0, lead_zeros);
  d.point -= static_cast<int64_t>(lead_zeros);
  if (d.digits.empty() || d.point < -(decimals + 1)) {
    d.digits.clear();  // zero, or rounds to zero
    d.point = 0;
  }
  if (d.point > width) return false;
  std::string all;  // digits with the point at `point`, shifted to >= 0
  int64_t point = d.point;
  if (point < 0) {
    all.assign(static_cast<size_t>(-point), '0');
    point = 0;
  }
  all += d.digits;
  if (static_cast<int64_t>(all.size()) < point) all.resize(point, '0');
  const int64_t keep = point + decimals;
  bool round_up = keep < static_cast<int64_t>(all.size()) &&
                  all[static_cast<size_t>(keep)] >= '5';
  // No digit is dropped: the text is the number itself.
  const bool exact = keep >= static_cast<int64_t>(all.size()) ||
                     all.find_first_not_of('0', static_cast<size_t>(keep)) ==
                         std::string::npos;
  if (static_cast<int64_t>(all.size()) < keep) {
    all.resize(static_cast<size_t>(keep), '0');
  }
  all.resize(static_cast<size_t>(keep));
  if (round_up) {
    int64_t i = keep - 1;
    for (; i >= 0 && all[static_cast<size_t>(i)] == '9'; --i) {
      all[static_cast<size_t>(i)] = '0';
    }
    if (i >= 0) {
      ++all[static_cast<size_t>(i)];
    } else {
      all.insert(all.begin(), '1');
      ++point;
    }
  }
  std::string whole = all.substr(0, static_cast<size_t>(point));
  std::string fraction = all.substr(static_cast<size_t>(point));
  size_t lead = whole.find_first_not_of('0');
  whole = lead == std::string::npos ? "0" : whole.substr(lead);
  bool zero =
      whole == "0" && fraction.find_first_not_of('0') == std::string::npos;
  std::string text = (d.negative && !zero ? "-" : "") + whole;
  if (decimals > 0) text += "." + fraction;
  // Decimals that are zeros give way to a field too narrow for them all, as
  // writers store such numbers (100 in N(20,17) is 100. and 16 zeros); a
  // rounded number is refused as before.
  while (exact && static_cast<int>(text.size()) > width && decimals > 0 &&
         text.back() == '0') {
    text.pop_back();
  }
  if (exact && !text.empty() && text.back() == '.') text.pop_back();
  if (static_cast<int>(text.size()) > width) return false;
  out.assign(static_cast<size_t>(width) - text.size(), ' ');
  out += text;
  return true;
}

// A stored number text as a JSON number with the same digits: no "+", no
// leading zeros, a digit on each side of the point.
std::string JsonNumberText(std::string_view text) {
  std::string out;
  size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    if (text[i] == '-') out += '-';
    ++i;
  }
  size_t digits_start = i;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
  std::string_view whole = text.substr(digits_start, i - digits_start);
  size_t lead = whole.find_first_not_of('0');
  out += lead == std::string_view::npos ? std::string_view("0")
                                        : whole.substr(lead);
  if (i < text.size() && text[i] == '.') {
    size_t start = ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    if (i > start) (out += '.') += text.substr(start, i - start);
  }
  if (i < text.size()) {
    // The exponent: "e", its sign, its digits.
    out += 'e';
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
      out += text[i++];
    }
    out += text.substr(i);
  }
  return out;
}

}  // namespace tools
