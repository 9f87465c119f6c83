/*
 * Feeds malformed, truncated, mutated and random inputs to `parse` and checks two properties of
 * each through `checkAnyInput`. A failure must carry one of the eleven known messages. A success
 * must produce written text that parses again and writes out identically. The seed documents mix
 * ordinary content with the lenient number forms, repeated keys and escapes. Fixed generator seeds
 * make every run see the same inputs.
 */
#include "json/Json.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>

namespace nyvel::json
{
namespace
{

const std::set<std::string>& knownMessages()
{
    // Every message the tests expect `parse` to produce; any other text fails the check.
    static const std::set<std::string> messages = {
        "trailing characters", "too deep", "unexpected end", "expected , or ]", "expected string", "expected :",
        "expected , or }", "bad value", "unterminated string", "bad escape", "bad \\u",
    };
    return messages;
}

// Whatever the bytes: a known message on failure; on success the written form reads back
// and writes again identically.
void checkAnyInput (const std::string& text)
{
    Value value;
    std::string error;
    if (! parse (text, value, &error))
    {
        // Only the input's size is printed, because the input may hold arbitrary bytes.
        ASSERT_EQ (knownMessages().count (error), 1u) << "message \"" << error << "\" for input of " << text.size() << " bytes";
        return;
    }

    // The first parse may accept lenient forms that stringify writes differently, such as an
    // infinity written as null. So only the second write has to match the first.
    const auto written = stringify (value);
    Value again;
    ASSERT_TRUE (parse (written, again, &error)) << error << " in " << written;
    ASSERT_EQ (stringify (again), written);
}

const char* const kSeedDocuments[] = {
    R"({"name":"Init","voice":{"mode":0,"glide":0,"slideTime":0.06,"unison":{"voices":1,"phaseRand":true}},)"
    R"("ops":[{"level":0.3,"ratio":1},{"level":1e-7,"ratio":-2.5e+21}],"macroNames":["M\u00e9 1","\ud83d\ude00",)"
    R"("tab\tquote\"slash\/"],"empty":[],"nested":{"a":[[[]],{}],"n":null,"f":false}})",
    R"([1,-0,0.5,1e999,-1e-999,0x1p3,+5,01,inf,-nan,"",{"":""}])",
    R"({"a":1,"a":{"a":[1,{"a":2}]},"b":"\u0000\u001f\\"})",
};

TEST (JsonRobustness, EveryTruncationOfADocumentFailsCleanly)
{
    // Each document is copied into a std::string so it can be cut with substr.
    for (const std::string document : kSeedDocuments)
    {
        checkAnyInput (document);
        // Every proper prefix, the empty one included, must fail. Each seed is a single container,
        // so a cut leaves it unclosed.
        for (std::size_t length = 0; length < document.size(); ++length)
        {
            const auto prefix = document.substr (0, length);
            Value value;
            std::string error;
            ASSERT_FALSE (parse (prefix, value, &error)) << prefix;
            ASSERT_EQ (knownMessages().count (error), 1u) << error;
        }
    }
}

TEST (JsonRobustness, MutatedDocumentsNeverCrash)
{
    // Half of the inserted or overwritten bytes come from this set; the rest are any byte at all.
    static constexpr char kInteresting[] = "[]{}\",:\\u0123456789abcdefABCDEF.eE+-xpnatruefls \t\r\n\v\x01\x7f\x80\xbf\xc3\xed\xf0\xff";
    std::mt19937 random (4242);

    for (const std::string document : kSeedDocuments)
    {
        for (int i = 0; i < 20000; ++i)
        {
            std::string text = document;
            // Makes one to four edits: overwrite a byte, insert a byte, erase up to 8 bytes, or
            // insert a copy of up to 15 bytes taken from elsewhere in the text.
            const int edits = 1 + int (random() % 4);
            for (int e = 0; e < edits && ! text.empty(); ++e)
            {
                const auto at = random() % text.size();
                const char c = (random() % 2) ? kInteresting[random() % (sizeof (kInteresting) - 1)] : char (random());
                switch (random() % 4)
                {
                    case 0: text[at] = c; break;
                    case 1: text.insert (text.begin() + long (at), c); break;
                    case 2: text.erase (at, 1 + random() % 8); break;
                    default: text.insert (at, text.substr (random() % text.size(), random() % 16)); break;
                }
            }
            checkAnyInput (text);
            // Stops at the first fatal failure, so one bad input does not repeat its failure
            // thousands of times.
            if (HasFatalFailure())
                return;
        }
    }
}

TEST (JsonRobustness, RandomBytesNeverCrash)
{
    static constexpr char kJsonish[] = "[[[]]]{{}}\"\"\"::,,\\\\u0Ff9.eE+-xpPinfatrulsN \t\n\r\v\f\x80\xff";
    std::mt19937 random (99);

    for (int i = 0; i < 100000; ++i)
    {
        std::string text;
        // Produces strings of 0 to 63 bytes; a third of them use any byte value, the rest only the
        // syntax-heavy set.
        const auto length = random() % 64;
        const bool anyByte = random() % 3 == 0;
        for (unsigned j = 0; j < length; ++j)
            text += anyByte ? char (random()) : kJsonish[random() % (sizeof (kJsonish) - 1)];
        checkAnyInput (text);
        if (HasFatalFailure())
            return;
    }
}

TEST (JsonRobustness, RandomNestingAroundTheDepthLimit)
{
    std::mt19937 random (7);
    for (int i = 0; i < 300; ++i)
    {
        // A chain of arrays and objects, closed or cut off at random.
        const int depth = 190 + int (random() % 20);
        std::string open, close;
        for (int d = 0; d < depth; ++d)
        {
            if (random() % 2)
            {
                open += "[";
                close.insert (close.begin(), ']');
            }
            else
            {
                open += "{\"k\":";
                close.insert (close.begin(), '}');
            }
        }
        std::string text = open + "[]" + close;
        const bool complete = random() % 4 != 0;
        if (! complete)
            text.resize (random() % text.size());

        Value value;
        std::string error;
        const bool ok = parse (text, value, &error);
        // The innermost array sits at depth `depth`.
        EXPECT_EQ (ok, complete && depth <= 200) << "depth " << depth << " complete " << complete;
        if (complete && depth > 200)
        {
            EXPECT_EQ (error, "too deep");
        }
        checkAnyInput (text);
    }
}

} // namespace
} // namespace nyvel::json
