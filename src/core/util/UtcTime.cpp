/*
 * Converts UtcTime to the room and entry text forms and parses ISO-8601 text back. split() breaks
 * a time into calendar and clock fields and format() prints them with three or six fractional
 * digits. parseUtcTime walks the input with a small Cursor, checks each field's range and then
 * subtracts the offset.
 */
#include "util/UtcTime.h"

#include <cstdio>

namespace qm {
namespace {

using namespace std::chrono;

struct Fields {
  int year;
  unsigned month, day, hour, minute, second, micros;
};

Fields split(UtcTime time) {
  // floor, not a cast, so a time before 1970 still leaves a non-negative remainder within its day.
  const auto days = floor<std::chrono::days>(time);
  const year_month_day ymd{days};
  const auto rest = time - days;
  const auto h = duration_cast<hours>(rest);
  const auto m = duration_cast<minutes>(rest - h);
  const auto s = duration_cast<seconds>(rest - h - m);
  const auto us = rest - h - m - s;
  return {int(ymd.year()),        unsigned(ymd.month()),         unsigned(ymd.day()),
          unsigned(h.count()),    unsigned(m.count()),           unsigned(s.count()),
          unsigned(us.count())};
}

std::string format(UtcTime time, bool alwaysMicros) {
  const Fields f = split(time);
  char buf[40];
  // For a micros field of 4012: millis 4, micros 12, room form ".004012Z"; for 4000, micros is 0
  // and the room form is ".004Z".
  const unsigned millis = f.micros / 1000;
  const unsigned micros = f.micros % 1000;
  int n;
  if (alwaysMicros || micros != 0) {
    n = std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02u:%02u:%02u.%03u%03uZ", f.year, f.month, f.day, f.hour,
                      f.minute, f.second, millis, micros);
  } else {
    n = std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02u:%02u:%02u.%03uZ", f.year, f.month, f.day, f.hour,
                      f.minute, f.second, millis);
  }
  // n is the number of characters written, without the terminating zero.
  return std::string(buf, static_cast<std::size_t>(n));
}

class Cursor {
 public:
  explicit Cursor(std::string_view text) : text_(text) {}
  bool atEnd() const { return pos_ == text_.size(); }
  char peek() const { return atEnd() ? '\0' : text_[pos_]; }
  bool take(char c) {
    if (peek() != c) return false;
    ++pos_;
    return true;
  }
  // Exactly `count` decimal digits.
  bool digits(std::size_t count, unsigned& out) {
    // The length is checked first so a short text fails without reading past its end.
    if (text_.size() - pos_ < count) return false;
    unsigned v = 0;
    for (std::size_t i = 0; i < count; ++i) {
      const char c = text_[pos_ + i];
      if (c < '0' || c > '9') return false;
      v = v * 10 + unsigned(c - '0');
    }
    pos_ += count;
    out = v;
    return true;
  }
  // One or more digits read as a fraction of a second, in microseconds.
  bool fraction(unsigned& micros) {
    // ".5" reads v = 5 and pads it to 500000; ".1234567" keeps 123456 and consumes the seventh
    // digit without using it.
    std::size_t count = 0;
    unsigned v = 0;
    while (!atEnd() && peek() >= '0' && peek() <= '9') {
      if (count < 6) v = v * 10 + unsigned(peek() - '0');
      ++count;
      ++pos_;
    }
    if (count == 0) return false;
    for (std::size_t i = count; i < 6; ++i) v *= 10;
    micros = v;
    return true;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace

std::string formatRoomTime(UtcTime time) { return format(time, false); }
std::string formatEntryTime(UtcTime time) { return format(time, true); }

std::optional<UtcTime> parseUtcTime(std::string_view text) {
  Cursor c(text);
  unsigned year, month, day, hour = 0, minute = 0, second = 0, micros = 0;
  // The date needs exactly four, two and two digits.
  if (!c.digits(4, year) || !c.take('-') || !c.digits(2, month) || !c.take('-') || !c.digits(2, day)) {
    return std::nullopt;
  }
  const year_month_day ymd{std::chrono::year(int(year)), std::chrono::month(month), std::chrono::day(day)};
  // ok() rejects a day the month lacks, such as 2026-02-30, and month 13.
  if (!ymd.ok()) return std::nullopt;

  int offsetMinutes = 0;
  // A date alone is accepted as midnight UTC.
  if (!c.atEnd()) {
    if (!(c.take('T') || c.take('t') || c.take(' '))) return std::nullopt;
    if (!c.digits(2, hour) || !c.take(':') || !c.digits(2, minute)) return std::nullopt;
    // Seconds are optional, and a fraction is accepted only after them.
    if (c.take(':')) {
      if (!c.digits(2, second)) return std::nullopt;
      if ((c.take('.') || c.take(',')) && !c.fraction(micros)) return std::nullopt;
    }
    // second > 59 also rejects a leap second written as 60.
    if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
    if (c.take('Z') || c.take('z')) {
      // UTC
    } else if (c.peek() == '+' || c.peek() == '-') {
      const int sign = c.peek() == '-' ? -1 : 1;
      c.take(c.peek());
      unsigned oh = 0, om = 0;
      if (!c.digits(2, oh)) return std::nullopt;
      // The minutes of an offset are optional and so is their colon: "+05", "+0530" and "+05:30"
      // pass, "+05:3" fails.
      if (!c.atEnd()) {
        c.take(':');
        if (!c.digits(2, om)) return std::nullopt;
      }
      if (oh > 23 || om > 59) return std::nullopt;
      offsetMinutes = sign * int(oh * 60 + om);
    }
    // Any text left over, such as characters after "Z", makes the whole text invalid.
    if (!c.atEnd()) return std::nullopt;
  }
  UtcTime t = sys_days{ymd} + hours(hour) + minutes(minute) + seconds(second) + microseconds(micros);
  // "2026-01-31T10:00+02:00" gives offsetMinutes 120 and so 08:00 UTC.
  return t - minutes(offsetMinutes);
}

std::int64_t toUnixMillis(UtcTime time) {
  // floor rounds a time before the epoch down: -1 µs becomes -1 ms.
  return floor<milliseconds>(time.time_since_epoch()).count();
}

UtcTime fromUnixMillis(std::int64_t millis) { return UtcTime{milliseconds(millis)}; }

}  // namespace qm
