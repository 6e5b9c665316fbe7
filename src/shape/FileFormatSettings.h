#pragma once
// FileFormatSettings: the number format of every shape file reader and writer (sculpt-map scale
// texts, the OBJ, XML and COLLADA files): the "en-US" form with "." as the decimal separator and
// no grouping, whatever locale the program runs in. The text itself is made and read by the
// locale-free helpers of common/NumberText.h; file code goes through this object so that every
// number of a shape file takes the one format.
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace shape {

class TFileFormatSettings {
 public:
  static constexpr char DecimalSeparator = '.';

  // printf-style formatting ("%1.8f", "%.5f", "%2.1f", "%d").
  std::string Format(const char* fmt, ...) const __attribute__((format(printf, 2, 3)));
  // Appends `value` as Format("%.<decimals>f") writes it, and an integer as "%d" does, without an
  // allocation or a locale switch per number (the mesh writers put out millions of them).
  void AppendFixed(std::string& out, double value, int decimals) const;
  void AppendInt(std::string& out, int64_t value) const;
  // A whole decimal number with "." (optional sign and exponent, blanks around allowed); false,
  // with `out` untouched, for anything else ("1,5", "nan", "inf" and hexadecimal included, and a
  // number beyond the range of double).
  bool TryStrToFloat(std::string_view text, double& out) const;
  // The number, or `fallback` when the text is none.
  double StrToFloatDef(std::string_view text, double fallback) const;
};

extern const TFileFormatSettings FileFormatSettings;

// Text added at the end of a string through a buffer of its own, in the files' number format: the
// pieces of a record and its numbers go in without a call into the string each (the mesh writers
// put out millions of them). What it holds reaches the string when the buffer fills, at Flush and
// when it goes; the string is not to be touched otherwise while it lives. The string always keeps
// room for a full buffer, so that the last one reaches it without an allocation that could fail.
class TTextAppender {
 public:
  explicit TTextAppender(std::string& out);
  ~TTextAppender() { out_.append(buf_, static_cast<size_t>(p_ - buf_)); }
  TTextAppender(const TTextAppender&) = delete;
  TTextAppender& operator=(const TTextAppender&) = delete;

  TTextAppender& operator+=(char c) {
    Room(1);
    *p_++ = c;
    return *this;
  }
  TTextAppender& operator+=(std::string_view text) {
    if (text.size() > kSize) {
      Flush();
      out_.append(text);
      KeepRoom();
    } else {
      Room(text.size());
      std::memcpy(p_, text.data(), text.size());
      p_ += text.size();
    }
    return *this;
  }
  // As TFileFormatSettings::AppendFixed and AppendInt write them.
  void Fixed(double value, int decimals);
  void Int(int64_t value);
  void Flush();

 private:
  static constexpr size_t kSize = 4096;
  void Room(size_t n) {
    if (static_cast<size_t>(buf_ + kSize - p_) < n) Flush();
  }
  void KeepRoom();
  std::string& out_;
  char* p_ = buf_;
  char buf_[kSize];
};

}  // namespace shape
