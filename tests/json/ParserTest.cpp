/*
 * Tests for the JSON reader. `parse` either fills a Value and returns true, or returns false with
 * one short message in the optional error string. The helpers `errorOf` and `parsed` wrap `parse`,
 * so each case fits on one line: one compares the exact failure message, the other returns the
 * built tree for inspection. The cases pin down the message for each kind of failure and the limit
 * of 200 nested levels. They also fix how output and error are treated on success and failure,
 * repeated keys, escapes, and a number syntax that follows strtod rather than strict JSON.
 */
#include "json/Json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>

namespace nyvel::json
{
namespace
{

// Returns the message `parse` reports, or the marker "(parsed)" on success. One string comparison
// then tells a success from any failure text. The parsed value is thrown away.
std::string errorOf (std::string_view text)
{
    Value value;
    std::string error;
    if (parse (text, value, &error))
        return "(parsed)";
    return error;
}

// Parses text that must succeed. A failure is recorded as a non-fatal test failure showing the
// text and message. The fresh default Value then comes back, because a failed parse leaves its
// output untouched.
Value parsed (std::string_view text)
{
    Value value;
    std::string error;
    EXPECT_TRUE (parse (text, value, &error)) << "text: " << text << " error: " << error;
    return value;
}

struct ErrorCase
{
    std::string text;
    std::string message;
};

TEST (JsonParse, ReportsTheFirstErrorWithItsExactMessage)
{
    // Each message names the first thing the reader could not accept. Running out of text inside a
    // value gives "unexpected end", and text after a complete value gives "trailing characters".
    // "[1,]" is a bad value rather than a missing ], so a comma in an array demands another
    // element. "nanx" counts as trailing text because "nan" alone is a number.
    const ErrorCase cases[] = {
        { "", "unexpected end" },
        { "   \t\r\n", "unexpected end" },
        { "[", "unexpected end" },
        { "[1,", "unexpected end" },
        { "{\"a\":", "unexpected end" },
        { "1 2", "trailing characters" },
        { "trueX", "trailing characters" },
        { "{}}", "trailing characters" },
        { "nanx", "trailing characters" },
        { "[1,]", "bad value" },
        { "[1,2,3", "expected , or ]" },
        { "[1 2]", "expected , or ]" },
        { "{\"a\":1,}", "expected string" },
        { "{\"a\":1,", "expected string" },
        { "{a:1}", "expected string" },
        { "{", "expected string" },
        { "{\"a\" 1}", "expected :" },
        { "{\"a\"", "expected :" },
        { "{\"a\":1 \"b\":2}", "expected , or }" },
        { "{\"a\":1", "expected , or }" },
        { "tru", "bad value" },
        { "nul", "bad value" },
        { "fals", "bad value" },
        { "-", "bad value" },
        { "+", "bad value" },
        { ".", "bad value" },
        { "\v", "bad value" },
        { "'a'", "bad value" },
        { "\"abc", "unterminated string" },
        { "{\"ab", "unterminated string" },
        { "\"a\\xb\"", "bad escape" },
        { "\"a\\", "bad escape" },
        { "\"\\U0041\"", "bad escape" },
        { "\"\\u12G4\"", "bad \\u" },
        { "\"\\u12\"", "bad \\u" },
        { "\"\\u12", "bad \\u" },
        { "\"\\uD83D\\u12G4\"", "bad \\u" },
        { "\"\\uD83D\\u12\"", "bad \\u" },
        // The innermost failure is reported, not the containers' complaints while unwinding.
        { "[[1,tru]]", "bad value" },
        { "{\"a\":[\"x\\q\"]}", "bad escape" },
        { "[{\"a\":{\"b\" 2}}]", "expected :" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (errorOf (c.text), c.message) << "text: " << c.text;
}

TEST (JsonParse, FailureLeavesOutputUntouchedAndSuccessLeavesErrorUntouched)
{
    // The caller's value starts as an object with one member. After the failed parse it must still
    // look exactly the same.
    Value value;
    value.set ("keep", Value());
    std::string error = "previous";

    // The error string is overwritten only on failure.
    EXPECT_FALSE (parse ("[1,2", value, &error));
    EXPECT_EQ (error, "expected , or ]");
    ASSERT_EQ (value.type, Value::Object);
    ASSERT_EQ (value.members.size(), 1u);
    EXPECT_EQ (value.members[0].first, "keep");

    error = "previous";
    // A successful parse replaces the whole value, not just its type. The members of the old
    // object are therefore cleared.
    EXPECT_TRUE (parse ("[1]", value, &error));
    EXPECT_EQ (error, "previous");
    EXPECT_EQ (value.type, Value::Array);
    EXPECT_TRUE (value.members.empty()) << "the old object content must not survive";

    // The error pointer may be left out. A failure then still leaves the value as it was.
    EXPECT_FALSE (parse ("x", value));
    EXPECT_EQ (value.type, Value::Array);
}

// Builds text of `brackets` empty arrays, each nested inside the one before; for example,
// nested(3) is "[[[]]]".
std::string nested (int brackets)
{
    return std::string (std::size_t (brackets), '[') + std::string (std::size_t (brackets), ']');
}

TEST (JsonParse, NestingStopsBeyondDepthTwoHundred)
{
    // The outermost array sits at depth 0. Walking from it down to the innermost empty array
    // therefore takes 200 steps.
    const auto deepest = parsed (nested (201));
    const Value* inner = &deepest;
    int depth = 0;
    while (! inner->items.empty())
    {
        ASSERT_EQ (inner->items.size(), 1u);
        inner = &inner->items[0];
        ++depth;
    }
    EXPECT_EQ (depth, 200);
    EXPECT_EQ (inner->type, Value::Array);

    // One more bracket puts the innermost array at depth 201. A scalar counts as a level too: 200
    // brackets around 1 put the number at depth 200 and pass, while 201 put it at 201 and fail.
    EXPECT_EQ (errorOf (nested (202)), "too deep");
    EXPECT_EQ (errorOf (std::string (200, '[') + "1" + std::string (200, ']')), "(parsed)");
    EXPECT_EQ (errorOf (std::string (201, '[') + "1" + std::string (201, ']')), "too deep");

    // Object values count like array elements; keys do not add depth.
    std::string objects;
    for (int i = 0; i < 200; ++i)
        objects += "{\"k\":";
    // The 200 keyed objects sit at depths 0 to 199, so the closing {} lands at 200 and passes. One
    // more keyed level moves the innermost {} to 201.
    EXPECT_EQ (errorOf (objects + "{}" + std::string (200, '}')), "(parsed)");
    EXPECT_EQ (errorOf (objects + "{\"k\":{}}" + std::string (200, '}')), "too deep");

    // The depth check comes before the end-of-text check.
    EXPECT_EQ (errorOf (std::string (201, '[')), "too deep");
    // The 200 arrays reach depth 199, so the next value would sit at depth 200, which is allowed,
    // and the end of the text is found first. With 201 arrays, the next value would be at 201 and
    // the depth check fires.
    EXPECT_EQ (errorOf (std::string (200, '[')), "unexpected end");
}

TEST (JsonParse, VeryDeepInputFailsWithoutExhaustingTheStack)
{
    // Parsing stops at the 201st level, so the work done depends on the limit, not on the length
    // of the input.
    EXPECT_EQ (errorOf (std::string (1000000, '[')), "too deep");
    // The second '{' already fails, because an object must begin with a key string.
    EXPECT_EQ (errorOf (std::string (300000, '{')), "expected string");
    std::string objects;
    for (int i = 0; i < 200000; ++i)
        objects += "{\"\":";
    // Empty strings are valid keys, so this chain really nests and runs into the limit.
    EXPECT_EQ (errorOf (objects), "too deep");
}

TEST (JsonParse, BuildsValuesOfEveryType)
{
    // Spaces around tokens and around the whole document are skipped. Members keep the order they
    // have in the text.
    const auto v = parsed (" {\"n\" : null, \"t\":true ,\"f\":false,\"x\":-12.5e1,\"s\":\"hi\",\"a\":[1,[],{}],\"o\":{\"p\":\"q\"}} ");
    ASSERT_EQ (v.type, Value::Object);
    ASSERT_EQ (v.members.size(), 7u);
    const char* keys[] = { "n", "t", "f", "x", "s", "a", "o" };
    for (std::size_t i = 0; i < 7; ++i)
        EXPECT_EQ (v.members[i].first, keys[i]);

    EXPECT_EQ (v.get ("n")->type, Value::Null);
    EXPECT_EQ (v.get ("t")->type, Value::Bool);
    EXPECT_TRUE (v.get ("t")->boolean);
    EXPECT_FALSE (v.get ("f")->boolean);
    EXPECT_EQ (v.get ("x")->type, Value::Number);
    // -12.5e1 is -12.5 × 10, which is -125.
    EXPECT_EQ (v.get ("x")->number, -125.0);
    EXPECT_EQ (v.get ("s")->text, "hi");
    const auto& a = *v.get ("a");
    ASSERT_EQ (a.items.size(), 3u);
    EXPECT_EQ (a.items[1].type, Value::Array);
    EXPECT_EQ (a.items[2].type, Value::Object);
    EXPECT_EQ (v.get ("o")->get ("p")->text, "q");
}

// Containers far larger than any internal block, nested inside each other at several points,
// must come out whole and in order. Compact text with whole numbers writes back identically.
TEST (JsonParse, LargeNestedContainersKeepEveryElementInOrder)
{
    // A fixed seed produces the same document on every run. `counter` gives every number a
    // distinct value, so a lost, repeated or reordered element changes the written text.
    std::mt19937 random (11);
    int counter = 0;
    auto list = [&] (int size)
    {
        std::string text = "[";
        for (int i = 0; i < size; ++i)
            text.append (i > 0 ? "," : "").append (std::to_string (counter++));
        return text + "]";
    };

    std::string text = "[";
    for (int i = 0; i < 700; ++i)
    {
        if (i > 0)
            text += ',';
        // Each element takes one of four shapes. It is a bare number, or a flat list of up to 599
        // numbers, or an object holding lists at two depths plus a number, or an array wrapping a
        // list, a one-element list and an empty array.
        switch (random() % 4)
        {
            case 0: text += std::to_string (counter++); break;
            case 1: text += list (int (random() % 600)); break;
            case 2: text.append ("{\"a\":").append (list (int (random() % 300))).append (",\"b\":{\"c\":").append (list (3)).append ("},\"d\":").append (std::to_string (counter++)).append ("}"); break;
            default: text.append ("[").append (list (int (random() % 300))).append (",").append (list (1)).append (",[]]"); break;
        }
    }
    text += "]";

    const auto v = parsed (text);
    EXPECT_EQ (v.items.size(), 700u);
    // The text has no spaces and only whole numbers, so stringify must reproduce it byte for byte.
    EXPECT_EQ (stringify (v), text);
}

TEST (JsonParse, RepeatedKeyReplacesTheValueInItsFirstPosition)
{
    // The second "a" overwrites the first in place. The object keeps two members: "a" comes first
    // with value 2, and "b" stays second.
    const auto v = parsed ("{\"a\":1,\"b\":[1,2],\"a\":2}");
    ASSERT_EQ (v.members.size(), 2u);
    EXPECT_EQ (v.members[0].first, "a");
    EXPECT_EQ (v.members[0].second.number, 2.0);
    EXPECT_EQ (v.members[1].first, "b");

    // A replacement of another type carries nothing over from the old value.
    const auto w = parsed ("{\"a\":[1,2],\"a\":\"x\"}");
    ASSERT_EQ (w.members.size(), 1u);
    EXPECT_EQ (w.members[0].second.type, Value::String);
    // The old array's elements do not linger in the new string value.
    EXPECT_TRUE (w.members[0].second.items.empty());
}

TEST (JsonParse, RepeatedKeysInLargeObjectsBehaveLikeSmallOnes)
{
    std::string text = "{";
    for (int i = 0; i < 5000; ++i)
        text += "\"k" + std::to_string (i) + "\":" + std::to_string (i) + ",";
    // Repeat the first key, one just past the small-object range and the last one.
    text += "\"k0\":-1,\"k17\":-2,\"k4999\":-3,\"new\":7}";

    // There are 5000 distinct keys plus one new one; the three repeats add no members.
    const auto v = parsed (text);
    ASSERT_EQ (v.members.size(), 5001u);
    for (int i = 0; i < 5000; ++i)
        ASSERT_EQ (v.members[std::size_t (i)].first, "k" + std::to_string (i));
    EXPECT_EQ (v.members[0].second.number, -1.0);
    EXPECT_EQ (v.members[17].second.number, -2.0);
    EXPECT_EQ (v.members[4999].second.number, -3.0);
    // k16 was not repeated and keeps its own value, even though its neighbour k17 was replaced.
    EXPECT_EQ (v.members[16].second.number, 16.0);
    // The key that first appears after the repeats is appended at the end, at index 5000.
    EXPECT_EQ (v.members[5000].first, "new");
}

// Random nested objects with few distinct keys, so that keys repeat at every level. The
// expected tree is built with `set`, which defines what a repeated key does.
class RepeatedKeyTree
{
public:
    explicit RepeatedKeyTree (unsigned seed) : random (seed) {}

    // Appends one object's text and fills `expected` in step. At depth 0 it writes up to 199
    // members, with one-byte keys drawn from 120 consecutive values starting at 'a'. Deeper levels
    // get up to 7 members with keys 'a' to 'd', so repeats are frequent. While depth is below 3, a
    // child is a nested object one time in three; otherwise it is the next counter value.
    void build (std::string& text, Value& expected, int depth)
    {
        text += '{';
        expected.type = Value::Object;
        const int count = int (random() % (depth == 0 ? 200 : 8));
        for (int i = 0; i < count; ++i)
        {
            if (i > 0)
                text += ',';
            const std::string key (1, char ('a' + random() % (depth == 0 ? 120 : 4)));
            text += "\"" + key + "\":";
            Value child;
            if (depth < 3 && random() % 3 == 0)
            {
                build (text, child, depth + 1);
            }
            else
            {
                child.type = Value::Number;
                child.number = double (counter++);
                // `counter` has already been advanced, so counter - 1 is the number just stored in
                // child.
                text += std::to_string (counter - 1);
            }
            expected.set (key, std::move (child));
        }
        text += '}';
    }

private:
    std::mt19937 random;
    int counter = 0;
};

TEST (JsonParse, RepeatedKeysAtEveryNestingLevelMatchSet)
{
    // Comparing the written forms checks the order and the values of the whole tree at once.
    for (unsigned seed = 1; seed <= 200; ++seed)
    {
        std::string text;
        Value expected;
        RepeatedKeyTree (seed).build (text, expected, 0);
        ASSERT_EQ (stringify (parsed (text)), stringify (expected)) << "text: " << text;
    }
}

TEST (JsonParse, KeysAreComparedByteForByte)
{
    const auto v = parsed ("{\"a\":1,\"A\":2,\"a \":3,\"\\u0061\":4}");
    ASSERT_EQ (v.members.size(), 3u);
    EXPECT_EQ (v.get ("a")->number, 4.0);
    EXPECT_EQ (v.get ("A")->number, 2.0);
}

TEST (JsonParse, StringEscapesAndRawBytes)
{
    EXPECT_EQ (parsed ("\"\\\"\\\\\\/\\b\\f\\n\\r\\t\"").text, "\"\\/\b\f\n\r\t");
    EXPECT_EQ (parsed ("\"\\u0041\\u00e9\\u20AC\"").text, "A\xC3\xA9\xE2\x82\xAC");
    // The decoded zero byte stays inside the string rather than ending it.
    EXPECT_EQ (parsed ("\"\\u0000\"").text, std::string (1, '\0'));
    // Control characters and invalid UTF-8 are kept as they are.
    EXPECT_EQ (parsed (std::string ("\"\x01\n\xFF\xC3\"", 6)).text, std::string ("\x01\n\xFF\xC3", 4));
    // A raw zero byte in the input is kept too; the text is passed with its length, so it is not
    // cut at the zero.
    EXPECT_EQ (parsed (std::string ("\"a\0b\"", 5)).text, std::string ("a\0b", 3));
}

TEST (JsonParse, SurrogateEscapes)
{
    // A high surrogate followed by a low one combines into a single four-byte sequence. Lowercase
    // hex gives the same result.
    EXPECT_EQ (parsed ("\"\\uD83D\\uDE00\"").text, "\xF0\x9F\x98\x80");
    EXPECT_EQ (parsed ("\"\\ud83d\\ude00\"").text, "\xF0\x9F\x98\x80");
    EXPECT_EQ (parsed ("\"\\uD83D\"").text, "\xED\xA0\xBD");
    EXPECT_EQ (parsed ("\"\\uD83Dx\"").text, "\xED\xA0\xBDx");
    EXPECT_EQ (parsed ("\"\\uDE00\"").text, "\xED\xB8\x80");
    EXPECT_EQ (parsed ("\"\\uD83D\\n\"").text, "\xED\xA0\xBD\n");
    // The second unit is combined without checking it is a low surrogate.
    EXPECT_EQ (parsed ("\"\\uD800\\u0041\"").text, "\xE2\x91\x81"); // 0x10000 + 0x41 - 0xDC00 = 0x2441
    EXPECT_EQ (parsed ("\"\\uDBFF\\uFFFF\"").text, "\xF4\x91\xBF\xBF"); // 0x111FFF
}

TEST (JsonParse, LiteralsNeedTheirWholeWord)
{
    EXPECT_EQ (parsed ("[true,false,null]").items[2].type, Value::Null);
    EXPECT_EQ (errorOf ("True"), "bad value");
    // "null" is complete after four letters, so the fifth is left over as trailing text.
    EXPECT_EQ (errorOf ("nulll"), "trailing characters");
    EXPECT_EQ (errorOf ("[nul]"), "bad value");
}

struct NumberCase
{
    std::string text;
    double value;
};

TEST (JsonParse, NumbersAcceptWhatStrtodAccepts)
{
    constexpr double inf = std::numeric_limits<double>::infinity();
    // These forms lie outside strict JSON but are accepted. They include leading zeros and plus
    // signs, bare dots, hex floats, infinities in any case, and exponents that overflow to
    // infinity or underflow to zero. A lone "\v" is a bad value, yet "\v\f 7" parses, because
    // those bytes come right before the digits.
    const NumberCase cases[] = {
        { "01", 1.0 },
        { "+5", 5.0 },
        { "-0", -0.0 },
        { "5.", 5.0 },
        { ".5", 0.5 },
        { "1e3", 1000.0 },
        { "1E+3", 1000.0 },
        { "2.5e-3", 0.0025 },
        { "0x10", 16.0 },
        { "-0X1p-2", -0.25 },
        { "0x1.8P1", 3.0 },
        { "0x.8", 0.5 },
        { "inf", inf },
        { "-Infinity", -inf },
        { "INF", inf },
        { "1e999", inf },
        { "-1e999", -inf },
        { "1e-999", 0.0 },
        { "4.9406564584124654e-324", 4.9406564584124654e-324 },
        { "0.1", 0.1 },
        { "123456789012345678901234567890", 123456789012345678901234567890.0 },
        { "\v\f 7", 7.0 },
    };

    for (const auto& c : cases)
    {
        const auto v = parsed (c.text);
        EXPECT_EQ (v.type, Value::Number) << c.text;
        EXPECT_EQ (v.number, c.value) << c.text;
        // EXPECT_EQ treats -0.0 and 0.0 as equal, so for "-0" the sign is checked separately.
        EXPECT_EQ (std::signbit (v.number), std::signbit (c.value)) << c.text;
    }

    // NaN never compares equal, so these cases check only that the result is a NaN.
    for (const char* text : { "nan", "NaN", "-nan", "nan(123_abc)" })
    {
        const auto v = parsed (text);
        EXPECT_EQ (v.type, Value::Number);
        EXPECT_TRUE (std::isnan (v.number)) << text;
    }

    // Only part of these is a number; the rest is trailing text.
    for (const char* text : { "0x", "0xg", "1e", "1e+", "1.5p3", "infin", "nan(1", "nan(a-b)", "1..2" })
        EXPECT_EQ (errorOf (text), "trailing characters") << text;
}

} // namespace
} // namespace nyvel::json
