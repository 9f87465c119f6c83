/*
 * Tests for Value itself. The type field selects which of boolean, number, text, items or members
 * is meaningful. `get` looks up object members, and `set` inserts or replaces them. The cases fix
 * the default state and the lookup rules. They also cover how `set` converts a non-object, deep
 * copying, and moves that leave the source null even when the source lives inside the target.
 */
#include "json/Json.h"

#include <gtest/gtest.h>

namespace nyvel::json
{
namespace
{

// Builds a Number value; only the number field is set.
Value number (double x)
{
    Value v;
    v.type = Value::Number;
    v.number = x;
    return v;
}

Value string (const char* s)
{
    Value v;
    v.type = Value::String;
    v.text = s;
    return v;
}

TEST (JsonValue, DefaultIsAnEmptyNull)
{
    const Value v;
    EXPECT_EQ (v.type, Value::Null);
    EXPECT_FALSE (v.boolean);
    EXPECT_EQ (v.number, 0.0);
    EXPECT_TRUE (v.text.empty());
    EXPECT_TRUE (v.items.empty());
    EXPECT_TRUE (v.members.empty());
    // `get` on a Null finds nothing and returns nullptr rather than failing.
    EXPECT_EQ (v.get ("a"), nullptr);
}

TEST (JsonValue, GetFindsTheFirstExactKeyOnlyInObjects)
{
    Value object;
    object.type = Value::Object;
    // Members added directly may repeat a key, and `get` returns the first match.
    object.members.emplace_back ("a", number (1));
    object.members.emplace_back ("a", number (2));
    object.members.emplace_back ("ab", number (3));

    ASSERT_NE (object.get ("a"), nullptr);
    EXPECT_EQ (object.get ("a")->number, 1.0);
    EXPECT_EQ (object.get ("ab")->number, 3.0);
    EXPECT_EQ (object.get ("A"), nullptr);
    EXPECT_EQ (object.get (""), nullptr);

    // `get` returns a mutable pointer into members, and the const overload sees the change.
    object.get ("ab")->number = 4.0;
    const Value& constObject = object;
    EXPECT_EQ (constObject.get ("ab")->number, 4.0);

    // Members of a value that is not an Object are invisible.
    object.type = Value::Array;
    EXPECT_EQ (object.get ("a"), nullptr);
}

TEST (JsonValue, SetReplacesInPlaceOrAppends)
{
    Value object;
    object.set ("x", number (1));
    object.set ("y", number (2));
    // `set` returns a reference to the stored value, which keeps its original position.
    Value& stored = object.set ("x", string ("new"));

    ASSERT_EQ (object.members.size(), 2u);
    EXPECT_EQ (object.members[0].first, "x");
    EXPECT_EQ (&stored, &object.members[0].second);
    EXPECT_EQ (stored.type, Value::String);
    EXPECT_EQ (stored.text, "new");
    EXPECT_EQ (object.members[1].second.number, 2.0);
}

TEST (JsonValue, SetTurnsANonObjectIntoAnObjectDroppingItsContent)
{
    Value v = string ("old");
    v.items.push_back (number (1));
    // `set` on a String changes the type and also clears the text and items.
    v.set ("k", number (5));

    EXPECT_EQ (v.type, Value::Object);
    EXPECT_TRUE (v.text.empty());
    EXPECT_TRUE (v.items.empty());
    ASSERT_EQ (v.members.size(), 1u);
    EXPECT_EQ (v.members[0].first, "k");

    // The key may view the text that is dropped.
    Value s = string ("a key longer than any small-string buffer");
    // The key is a view of s.text itself, which `set` clears. The stored member must still hold
    // the full text, which is long enough to live outside the string object.
    s.set (s.text, number (1));
    ASSERT_EQ (s.members.size(), 1u);
    EXPECT_EQ (s.members[0].first, "a key longer than any small-string buffer");
}

TEST (JsonValue, CopyIsDeepAndMoveEmptiesTheSource)
{
    Value tree;
    // `set` returns a reference, so the new member can be turned into an array in place.
    tree.set ("list", Value()).type = Value::Array;
    tree.get ("list")->items.push_back (string ("leaf"));

    Value copy = tree;
    copy.get ("list")->items[0].text = "changed";
    EXPECT_EQ (tree.get ("list")->items[0].text, "leaf");

    Value moved;
    // After the move, `copy` is a Null with no members, not just an object with a hollow tree.
    moved = std::move (copy);
    EXPECT_EQ (moved.get ("list")->items[0].text, "changed");
    EXPECT_EQ (copy.type, Value::Null);
    EXPECT_TRUE (copy.members.empty());

    Value str = string ("some text that does not fit in place");
    Value constructed (std::move (str));
    EXPECT_EQ (constructed.text, "some text that does not fit in place");
    EXPECT_EQ (str.type, Value::Null);
    EXPECT_TRUE (str.text.empty());
}

TEST (JsonValue, MoveAssigningAChildIntoItsParentKeepsTheChild)
{
    Value root;
    root.type = Value::Array;
    root.items.push_back (string ("child"));
    root.items[0].items.push_back (number (7));

    // The source is owned by root's own items. It has to survive root's old content being dropped,
    // and the child's nested items come along with it.
    root = std::move (root.items[0]);
    EXPECT_EQ (root.type, Value::String);
    EXPECT_EQ (root.text, "child");
    ASSERT_EQ (root.items.size(), 1u);
    EXPECT_EQ (root.items[0].number, 7.0);

    Value& self = root;
    // Moving a value into itself leaves it intact.
    root = std::move (self);
    EXPECT_EQ (root.text, "child");
}

} // namespace
} // namespace nyvel::json
