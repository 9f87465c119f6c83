#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace nyvel::json
{

// One JSON value. Only the member that matches `type` is meaningful; the others stay empty.
// Objects keep their members in insertion order and compare keys byte for byte.
struct Value
{
    enum Type : int
    {
        Null = 0,
        Bool = 1,
        Number = 2,
        String = 3,
        Array = 4,
        Object = 5
    };

    Type type = Null;
    bool boolean = false;
    double number = 0.0;
    std::string text;
    std::vector<Value> items;
    std::vector<std::pair<std::string, Value>> members;

    Value() = default;
    Value (const Value&) = default;
    Value& operator= (const Value&) = default;

    // Moving leaves the source as an empty Null value.
    Value (Value&& other) noexcept;
    Value& operator= (Value&& other) noexcept;

    // The first member with exactly this key, or nullptr when there is none or this is not an Object.
    const Value* get (std::string_view key) const;
    Value* get (std::string_view key);

    // Turns a non-Object into an empty Object first. An existing member is replaced in place,
    // otherwise (key, v) is appended. Returns the stored value.
    Value& set (std::string_view key, Value v);
};

inline Value::Value (Value&& other) noexcept
    : type (other.type),
      boolean (other.boolean),
      number (other.number),
      text (std::move (other.text)),
      items (std::move (other.items)),
      members (std::move (other.members))
{
    other.type = Null;
    other.boolean = false;
    other.number = 0.0;
    other.text.clear();
}

// Parses one JSON text; containers nest at most 200 levels below the top-level value. Numbers
// are read as the C library's strtod reads them in the "C" locale, whatever the global locale.
// On failure `out` is left untouched and the first error's message is stored in `error`.
bool parse (std::string_view text, Value& out, std::string* error = nullptr);

// Compact JSON text: no whitespace outside strings, members in stored order.
std::string stringify (const Value& value);

// Text of one double that reads back exactly, laid out by the ECMAScript Number-to-string rules:
// the digits of the first "%.*e" precision that reads back ("0.1", "440", "1e+21", "NaN").
std::string jsNumber (double x);

} // namespace nyvel::json
