#include "json/Json.h"

namespace nyvel::json
{

Value& Value::operator= (Value&& other) noexcept
{
    if (this == &other)
        return *this;

    type = other.type;
    boolean = other.boolean;
    number = other.number;
    text = std::move (other.text);
    // Move through temporaries: `other` may be one of our own descendants, which the
    // old `items` or `members` still own until they are replaced.
    auto movedItems = std::move (other.items);
    auto movedMembers = std::move (other.members);
    other.type = Null;
    other.boolean = false;
    other.number = 0.0;
    other.text.clear();
    other.items.clear();
    other.members.clear();
    items = std::move (movedItems);
    members = std::move (movedMembers);
    return *this;
}

const Value* Value::get (std::string_view key) const
{
    if (type != Object)
        return nullptr;

    for (const auto& member : members)
        if (member.first == key)
            return &member.second;

    return nullptr;
}

Value* Value::get (std::string_view key)
{
    return const_cast<Value*> (static_cast<const Value&> (*this).get (key));
}

Value& Value::set (std::string_view key, Value v)
{
    if (type != Object)
    {
        // Copy the key first: it may view our own text or a child that is about to go.
        std::string ownedKey (key);
        type = Object;
        boolean = false;
        number = 0.0;
        text.clear();
        items.clear();
        members.clear();
        members.emplace_back (std::move (ownedKey), std::move (v));
        return members.back().second;
    }

    if (auto* existing = get (key))
    {
        *existing = std::move (v);
        return *existing;
    }

    members.emplace_back (std::string (key), std::move (v));
    return members.back().second;
}

} // namespace nyvel::json
