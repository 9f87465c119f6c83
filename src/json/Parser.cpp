/*
 * Parses JSON text into a Value tree by recursive descent: parseValue dispatches on the first byte
 * to the string, array, object and scalar readers, and each advances the one shared cursor `pos`
 * toward `end`. Array elements and object members are built in place on StableStacks shared by all
 * nesting levels, then moved into the finished container, with the key hashes kept in a parallel
 * vector. The first error message is kept in `failure`, and every failing call returns false up
 * the chain, so parse leaves its output untouched on any error.
 */
#include "json/Json.h"
#include "json/NumberReader.h"
#include "json/StableStack.h"

#include <cstdint>
#include <cstring>
#include <unordered_map>

namespace nyvel::json
{

namespace
{

// Containers may nest this deep; the top-level value is at depth 0.
constexpr int kMaxDepth = 200;

// Objects with more members than this get a key index while parsing, so that inputs with very
// many members stay linear; smaller objects are searched directly.
constexpr std::size_t kIndexedObjectSize = 64;

class Parser
{
public:
    // The view need not end in a null byte, because every read is bounded by `end`.
    explicit Parser (std::string_view text) : pos (text.data()), end (text.data() + text.size()) {}

    bool parseDocument (Value& out)
    {
        if (! parseValue (out, 0))
            return false;

        skipWhitespace();
        // Anything other than whitespace after the top-level value fails; fail returns false, so
        // this expression does too.
        return pos == end || fail ("trailing characters");
    }

    // The message of the first error, or nullptr.
    const char* failure = nullptr;

private:
    const char* pos;
    const char* end;

    // Elements and members are collected on stacks shared by all containers and moved into a
    // container of the exact size once it is complete, which spares every container its
    // regrowth. The key hashes run alongside the member stack, kept apart for a compact search.
    StableStack<Value> itemStack;
    StableStack<std::pair<std::string, Value>> memberStack;
    std::vector<std::uint32_t> hashStack;

    bool fail (const char* message)
    {
        // Keeps the earliest message; later calls leave it as it is.
        if (failure == nullptr)
            failure = message;

        return false;
    }

    void skipWhitespace()
    {
        // Only these four whitespace bytes are skipped; any other control byte stops the scan and
        // is rejected by the caller.
        while (pos != end && (*pos == ' ' || *pos == '\t' || *pos == '\n' || *pos == '\r'))
            ++pos;
    }

    bool remainingStartsWith (const char* word, std::size_t length) const
    {
        // The length test comes first so memcmp never reads past `end`; for example, "tru" at the
        // end of the text fails it and falls through to readNumber.
        return std::size_t (end - pos) >= length && std::memcmp (pos, word, length) == 0;
    }

    bool parseValue (Value& out, int depth)
    {
        // The top-level value is at depth 0 and each container passes depth + 1 to its contents,
        // so any value at depth 201 fails, even a plain number.
        if (depth > kMaxDepth)
            return fail ("too deep");

        skipWhitespace();
        if (pos == end)
            return fail ("unexpected end");

        switch (*pos)
        {
            case '"':
                out.type = Value::String;
                return parseString (out.text);
            case '[':
                return parseArray (out, depth);
            case '{':
                return parseObject (out, depth);
            default:
                return parseScalar (out);
        }
    }

    bool parseScalar (Value& out)
    {
        if (*pos == 't' && remainingStartsWith ("true", 4))
        {
            pos += 4;
            out.type = Value::Bool;
            out.boolean = true;
            return true;
        }

        if (*pos == 'f' && remainingStartsWith ("false", 5))
        {
            pos += 5;
            out.type = Value::Bool;
            out.boolean = false;
            return true;
        }

        if (*pos == 'n' && remainingStartsWith ("null", 4))
        {
            pos += 4;
            out.type = Value::Null;
            return true;
        }

        // Whatever readNumber accepts becomes a number, including the forms its header lists; when
        // it reads nothing, it leaves out.number unchanged and the value is rejected.
        const char* numberEnd = readNumber (pos, end, out.number);
        if (numberEnd == pos)
            return fail ("bad value");

        pos = numberEnd;
        out.type = Value::Number;
        return true;
    }

    // Positions (from the object's base on the member stack) of the keys of a large object.
    using KeyIndex = std::unordered_map<std::string, std::size_t>;

    // Moves the elements above `base` into `target` in stack order, reserving the exact count
    // first, then destroys the emptied slots so the stack is back at the height the enclosing
    // container expects.
    template <typename Element>
    static void moveTop (StableStack<Element>& stack, std::size_t base, std::vector<Element>& target)
    {
        target.reserve (stack.size() - base);
        for (auto i = base; i < stack.size(); ++i)
            target.push_back (std::move (stack[i]));
        stack.popTo (base);
    }

    bool parseArray (Value& out, int depth)
    {
        ++pos;
        out.type = Value::Array;
        skipWhitespace();
        if (pos != end && *pos == ']')
        {
            ++pos;
            return true;
        }

        // Elements are parsed straight into pushed slots; nested arrays push above them, and
        // StableStack keeps the earlier slots from moving meanwhile.
        const auto base = itemStack.size();
        for (;;)
        {
            if (! parseValue (itemStack.push(), depth + 1))
                return false;

            skipWhitespace();
            if (pos != end && *pos == ',')
            {
                ++pos;
                continue;
            }

            if (pos != end && *pos == ']')
            {
                ++pos;
                moveTop (itemStack, base, out.items);
                return true;
            }

            return fail ("expected , or ]");
        }
    }

    bool parseObject (Value& out, int depth)
    {
        ++pos;
        out.type = Value::Object;
        skipWhitespace();
        if (pos != end && *pos == '}')
        {
            ++pos;
            return true;
        }

        // `base` marks where this object's members start on the member stack, and also in
        // hashStack, since each kept member pushes exactly one hash.
        const auto base = memberStack.size();
        KeyIndex index;

        for (;;)
        {
            skipWhitespace();
            if (pos == end || *pos != '"')
                return fail ("expected string");

            // `slot` is the new member's position; findMember searches only below it, so the key
            // being read never matches itself.
            const auto slot = memberStack.size();
            auto& member = memberStack.push();
            if (! parseString (member.first))
                return false;

            skipWhitespace();
            if (pos == end || *pos != ':')
                return fail ("expected :");
            ++pos;

            // A repeated key replaces the earlier value and keeps the earlier position.
            const auto hash = hashOf (member.first);
            // On a repeat, the pushed member is popped and the earlier value is cleared and parsed
            // again, so {"a":1,"b":2,"a":3} yields a=3 first, then b=2.
            Value* target = findMember (base, slot, index, hash, member.first);
            if (target != nullptr)
            {
                memberStack.popTo (slot);
                *target = Value();
            }
            else
            {
                target = &member.second;
                // A hash is pushed only for a kept member, so hashStack[i] always belongs to
                // memberStack[i].
                hashStack.push_back (hash);
                addToIndex (base, index);
            }

            // `target` points into a StableStack slot, so it stays valid while nested objects push
            // further members above it.
            if (! parseValue (*target, depth + 1))
                return false;

            skipWhitespace();
            if (pos != end && *pos == ',')
            {
                ++pos;
                continue;
            }

            if (pos != end && *pos == '}')
            {
                ++pos;
                // Moving the members out and cutting hashStack back to `base` leaves both stacks
                // at the height the enclosing object left them.
                moveTop (memberStack, base, out.members);
                hashStack.resize (base);
                return true;
            }

            return fail ("expected , or }");
        }
    }

    // 32-bit FNV-1a over the key's bytes; it is only compared for equality, as a cheap test before
    // the full key compare.
    static std::uint32_t hashOf (const std::string& key)
    {
        std::uint32_t hash = 2166136261u;
        for (const char c : key)
            hash = (hash ^ std::uint8_t (c)) * 16777619u;
        return hash;
    }

    // Looks for `key` among the object's members from `base` up to (not including) `slot`.
    Value* findMember (std::size_t base, std::size_t slot, const KeyIndex& index, std::uint32_t hash, const std::string& key)
    {
        // Up to 64 earlier members are scanned with the hash as a first filter; beyond that the
        // index is used, which addToIndex has filled by then.
        if (slot - base <= kIndexedObjectSize)
        {
            for (auto i = base; i < slot; ++i)
                if (hashStack[i] == hash && memberStack[i].first == key)
                    return &memberStack[i].second;

            return nullptr;
        }

        const auto found = index.find (key);
        return found == index.end() ? nullptr : &memberStack[base + found->second].second;
    }

    void addToIndex (std::size_t base, KeyIndex& index)
    {
        const auto size = memberStack.size() - base;
        if (size <= kIndexedObjectSize)
            return;

        // The index is built only when the 65th member arrives: positions 0 to 63 go in at once,
        // then 64, and each later member is added singly; findMember switches to the index from
        // the 66th key on.
        if (index.empty())
            for (std::size_t i = 0; i + 1 < size; ++i)
                index.emplace (memberStack[base + i].first, i);

        index.emplace (memberStack[base + size - 1].first, size - 1);
    }

    // Reads a string whose opening quote is at `pos`, appending its bytes to `out`.
    bool parseString (std::string& out)
    {
        ++pos;
        for (;;)
        {
            const char* runStart = pos;
            // Plain bytes, including raw control bytes and UTF-8 sequences, are copied in whole
            // runs up to the next quote or backslash.
            while (pos != end && *pos != '"' && *pos != '\\')
                ++pos;
            out.append (runStart, std::size_t (pos - runStart));

            if (pos == end)
                return fail ("unterminated string");

            if (*pos == '"')
            {
                ++pos;
                return true;
            }

            // Skips the backslash; a backslash as the last byte of the text is a bad escape.
            ++pos;
            if (pos == end)
                return fail ("bad escape");

            const char escape = *pos++;
            switch (escape)
            {
                case '"':  out += '"'; break;
                case '\\': out += '\\'; break;
                case '/':  out += '/'; break;
                case 'b':  out += '\b'; break;
                case 'f':  out += '\f'; break;
                case 'n':  out += '\n'; break;
                case 'r':  out += '\r'; break;
                case 't':  out += '\t'; break;
                case 'u':
                    if (! parseUnicodeEscape (out))
                        return false;
                    break;
                default:
                    return fail ("bad escape");
            }
        }
    }

    // Reads the 4 hex digits after "\u" (and a following "\uXXXX" for a high surrogate).
    bool parseUnicodeEscape (std::string& out)
    {
        std::uint32_t codePoint = 0;
        if (! readHex4 (codePoint))
            return false;

        // The second unit is combined unchecked; a high surrogate alone is kept as it is.
        if (codePoint >= 0xD800 && codePoint <= 0xDBFF && end - pos >= 6 && pos[0] == '\\' && pos[1] == 'u')
        {
            pos += 2;
            std::uint32_t low = 0;
            if (! readHex4 (low))
                return false;
            codePoint = 0x10000 + (codePoint - 0xD800) * 1024 + low - 0xDC00;
        }

        appendUtf8 (out, codePoint);
        return true;
    }

    bool readHex4 (std::uint32_t& value)
    {
        // Fails without moving `pos` unless four bytes remain; each must be a hex digit in either
        // case, so "00e9" gives 0xE9.
        if (end - pos < 4)
            return fail ("bad \\u");

        value = 0;
        for (int i = 0; i < 4; ++i)
        {
            const char c = pos[i];
            int digit = 0;
            if (c >= '0' && c <= '9')
                digit = c - '0';
            else if (c >= 'a' && c <= 'f')
                digit = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                digit = c - 'A' + 10;
            else
                return fail ("bad \\u");

            value = value * 16 + std::uint32_t (digit);
        }

        pos += 4;
        return true;
    }

    static void appendUtf8 (std::string& out, std::uint32_t cp)
    {
        // Encodes by size class: 0xE9 takes the two-byte branch, giving 0xC3 then 0xA9.
        if (cp < 0x80)
        {
            out += char (cp);
        }
        else if (cp < 0x800)
        {
            out += char (0xC0 | (cp >> 6));
            out += char (0x80 | (cp & 0x3F));
        }
        else if (cp <= 0xFFFF)
        {
            out += char (0xE0 | (cp >> 12));
            out += char (0x80 | ((cp >> 6) & 0x3F));
            out += char (0x80 | (cp & 0x3F));
        }
        else
        {
            out += char (0xF0 | (cp >> 18));
            out += char (0x80 | ((cp >> 12) & 0x3F));
            out += char (0x80 | ((cp >> 6) & 0x3F));
            out += char (0x80 | (cp & 0x3F));
        }
    }
};

} // namespace

bool parse (std::string_view text, Value& out, std::string* error)
{
    Parser parser (text);
    Value result;
    // `out` is assigned only on success; `error`, when given, receives the first failure message.
    if (! parser.parseDocument (result))
    {
        if (error != nullptr)
            *error = parser.failure;

        return false;
    }

    out = std::move (result);
    return true;
}

} // namespace nyvel::json
