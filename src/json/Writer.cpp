/*
 * Serializes a Value tree to compact JSON with no whitespace. appendValue recurses through arrays
 * and objects in their stored order, appendQuoted escapes strings, and finite numbers are
 * formatted by appendJsNumber.
 */
#include "json/Json.h"
#include "json/NumberText.h"

#include <cmath>

namespace nyvel::json
{

namespace
{

// Writes `text` between quotes; runs of bytes that need no escape are copied with one append each,
// and only the remaining bytes are escaped.
void appendQuoted (std::string& out, const std::string& text)
{
    static constexpr char kHex[] = "0123456789abcdef";

    out += '"';
    const char* run = text.data();
    const char* const end = text.data() + text.size();
    for (const char* p = run; p != end; ++p)
    {
        const auto c = static_cast<unsigned char> (*p);
        // Bytes from 0x20 up, including UTF-8 bytes above 0x7F, stay in the current run; only a
        // quote, a backslash or a control byte below 0x20 ends it.
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;

        out.append (run, std::size_t (p - run));
        run = p + 1;
        switch (c)
        {
            case '"':  out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                out += "\\u00";
                out += kHex[c >> 4];
                out += kHex[c & 0xF];
        }
    }
    // Flushes the run after the last escaped byte, or the whole text when nothing was escaped.
    out.append (run, std::size_t (end - run));
    out += '"';
}

void appendValue (std::string& out, const Value& value)
{
    switch (value.type)
    {
        case Value::Bool:
            out += value.boolean ? "true" : "false";
            break;
        case Value::Number:
            // JSON has no form for infinity or NaN, so such numbers are written as null.
            if (std::isfinite (value.number))
                appendJsNumber (out, value.number);
            else
                out += "null";
            break;
        case Value::String:
            appendQuoted (out, value.text);
            break;
        case Value::Array:
        {
            out += '[';
            for (std::size_t i = 0; i < value.items.size(); ++i)
            {
                if (i > 0)
                    out += ',';
                appendValue (out, value.items[i]);
            }
            out += ']';
            break;
        }
        case Value::Object:
        {
            out += '{';
            for (std::size_t i = 0; i < value.members.size(); ++i)
            {
                if (i > 0)
                    out += ',';
                appendQuoted (out, value.members[i].first);
                out += ':';
                appendValue (out, value.members[i].second);
            }
            out += '}';
            break;
        }
        case Value::Null:
        // Null and any unlisted type are written as null.
        default:
            out += "null";
            break;
    }
}

} // namespace

std::string stringify (const Value& value)
{
    std::string out;
    appendValue (out, value);
    return out;
}

} // namespace nyvel::json
