/*
 * Tests for `stringify`. It writes a Value as compact JSON with no spaces, keeping members in
 * stored order and writing only the field selected by type. Non-finite numbers become null, and
 * strings are escaped so that any byte sequence reads back unchanged through `parse`.
 */
#include "json/Json.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace nyvel::json
{
namespace
{

Value number (double x)
{
    Value v;
    v.type = Value::Number;
    v.number = x;
    return v;
}

Value string (std::string s)
{
    Value v;
    v.type = Value::String;
    v.text = std::move (s);
    return v;
}

TEST (JsonStringify, WritesEveryTypeCompactly)
{
    Value list;
    list.type = Value::Array;
    list.items.push_back (number (1));
    list.items.push_back (number (2));
    Value object;
    // `set` stores a copy of list; members come out in the order they were set.
    object.set ("a", list);
    EXPECT_EQ (stringify (object), "{\"a\":[1,2]}");

    Value all;
    all.set ("n", Value());
    Value t;
    t.type = Value::Bool;
    t.boolean = true;
    all.set ("t", t);
    Value f;
    f.type = Value::Bool;
    all.set ("f", f);
    all.set ("x", number (-0.5));
    all.set ("s", string ("a b"));
    Value emptyArray;
    emptyArray.type = Value::Array;
    all.set ("a", emptyArray);
    Value emptyObject;
    emptyObject.type = Value::Object;
    all.set ("o", emptyObject);
    EXPECT_EQ (stringify (all), "{\"n\":null,\"t\":true,\"f\":false,\"x\":-0.5,\"s\":\"a b\",\"a\":[],\"o\":{}}");
}

TEST (JsonStringify, OnlyTheMemberMatchingTheTypeIsWritten)
{
    Value v = number (3);
    v.text = "ignored";
    v.items.push_back (number (1));
    // The text and items are ignored while the type is Number.
    EXPECT_EQ (stringify (v), "3");
    v.type = Value::Array;
    EXPECT_EQ (stringify (v), "[1]");
}

TEST (JsonStringify, NonFiniteNumbersBecomeNull)
{
    EXPECT_EQ (stringify (number (std::numeric_limits<double>::infinity())), "null");
    EXPECT_EQ (stringify (number (-std::numeric_limits<double>::infinity())), "null");
    EXPECT_EQ (stringify (number (std::numeric_limits<double>::quiet_NaN())), "null");
    // The sign of negative zero is not kept in the written form.
    EXPECT_EQ (stringify (number (-0.0)), "0");
}

TEST (JsonStringify, QuotesStringsAndKeysByteByByte)
{
    std::string allControls;
    for (int c = 0; c < 0x20; ++c)
        allControls += char (c);

    std::string expected = "\"";
    for (int c = 0; c < 0x20; ++c)
    {
        switch (c)
        {
            case '\b': expected += "\\b"; break;
            case '\f': expected += "\\f"; break;
            case '\n': expected += "\\n"; break;
            case '\r': expected += "\\r"; break;
            case '\t': expected += "\\t"; break;
            default:
            {
                char escape[8];
                std::snprintf (escape, sizeof (escape), "\\u%04x", c);
                expected += escape;
            }
        }
    }
    expected += "\"";
    EXPECT_EQ (stringify (string (allControls)), expected);

    EXPECT_EQ (stringify (string ("\x01")), "\"\\u0001\"");
    EXPECT_EQ (stringify (string ("\x1f")), "\"\\u001f\"");
    // The slash stays as it is; only the quote and the backslash get a backslash.
    EXPECT_EQ (stringify (string ("a/b\"c\\d")), "\"a/b\\\"c\\\\d\"");
    // Bytes from 0x7f upward, valid UTF-8 or not, are copied as they are.
    EXPECT_EQ (stringify (string ("\x7f\xC3\xA9\xFF")), "\"\x7f\xC3\xA9\xFF\"");

    Value object;
    object.set ("k\"\n", number (1));
    // Keys are quoted with the same rules as string values.
    EXPECT_EQ (stringify (object), "{\"k\\\"\\n\":1}");
}

TEST (JsonStringify, EveryByteStringReadsBackUnchanged)
{
    // Covers all 256 byte values, the zero byte included.
    std::string bytes;
    for (int c = 0; c < 256; ++c)
        bytes += char (c);

    Value back;
    ASSERT_TRUE (parse (stringify (string (bytes)), back));
    EXPECT_EQ (back.text, bytes);
}

} // namespace
} // namespace nyvel::json
