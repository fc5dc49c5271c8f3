#pragma once
// Adapters that present standard containers as an ArrayIf, and MapValue,
// which maps a value of any supported type through the right adapter.
// An adapter is a short-lived stack object that points at a container the
// caller owns; it never copies the container.
//   ListArray / VectorArray: a JSON array of the elements. With itemsOptional
//     a null element is skipped on reading; without it, it is a type mismatch.
//   MapArray: a JSON array of [key, value] pairs in key order; on reading a
//     repeated key keeps its first value.
//   PairArray: a two-element JSON array; a third element throws
//     std::range_error "Attempted to insert more than two elements into a pair.".

#include "ArrayIf.h"
#include "MapperIf.h"
#include "ObjectIf.h"
#include "TimePointMapping.h"

#include <cstdint>
#include <list>
#include <map>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

namespace VNT::ObjectMapping {

template <typename T>
void MapValue(MapperIf& mapper, const char* name, T& value, bool* present);

// Shared by ListArray and VectorArray: both are plain sequences with push_back.
template <typename Container>
class SequenceArray : public ArrayIf
{
public:
    SequenceArray(Container& container, typename Container::iterator position, bool itemsOptional)
        : m_container(&container), m_position(position), m_itemsOptional(itemsOptional)
    {
    }

    bool MapNextItem(MapperIf& mapper) override
    {
        if (m_position == m_container->end()) {
            return false;
        }
        // Elements are always written with their values, never as null.
        MapValue(mapper, nullptr, *m_position, nullptr);
        ++m_position;
        return true;
    }

    void clear() override
    {
        m_container->clear();
        m_position = m_container->begin();
    }

    void MapNewItem(MapperIf& mapper) override
    {
        m_container->emplace_back();
        try {
            bool present = false;
            MapValue(mapper, nullptr, m_container->back(), m_itemsOptional ? &present : nullptr);
            if (m_itemsOptional && !present) {
                m_container->pop_back();
            }
        } catch (...) {
            m_container->pop_back();
            throw;
        }
    }

private:
    Container* m_container;
    typename Container::iterator m_position;
    bool m_itemsOptional;
};

template <typename T, typename Allocator = std::allocator<T>>
class ListArray : public SequenceArray<std::list<T, Allocator>>
{
public:
    using List = std::list<T, Allocator>;
    ListArray(List& list, bool itemsOptional) : SequenceArray<List>(list, list.begin(), itemsOptional) {}
    ListArray(List& list, typename List::iterator position, bool itemsOptional)
        : SequenceArray<List>(list, position, itemsOptional)
    {
    }
};

template <typename T, typename Allocator = std::allocator<T>>
class VectorArray : public SequenceArray<std::vector<T, Allocator>>
{
public:
    using Vector = std::vector<T, Allocator>;
    VectorArray(Vector& vector, bool itemsOptional) : SequenceArray<Vector>(vector, vector.begin(), itemsOptional) {}
};

template <typename First, typename Second>
class PairArray : public ArrayIf
{
public:
    explicit PairArray(std::pair<First, Second>& pair) : m_pair(&pair) {}

    bool MapNextItem(MapperIf& mapper) override
    {
        if (m_index == 0) {
            MapValue(mapper, nullptr, m_pair->first, nullptr);
        } else if (m_index == 1) {
            MapValue(mapper, nullptr, m_pair->second, nullptr);
        } else {
            return false;
        }
        ++m_index;
        return true;
    }

    void clear() override { m_index = 0; }

    void MapNewItem(MapperIf& mapper) override
    {
        if (!MapNextItem(mapper)) {
            throw std::range_error("Attempted to insert more than two elements into a pair.");
        }
    }

private:
    std::pair<First, Second>* m_pair;
    std::int32_t m_index = 0;
};

template <typename Key, typename Value, typename Compare = std::less<Key>,
          typename Allocator = std::allocator<std::pair<const Key, Value>>>
class MapArray : public ArrayIf
{
public:
    using Map = std::map<Key, Value, Compare, Allocator>;
    explicit MapArray(Map& map) : m_map(&map), m_position(map.begin()) {}

    bool MapNextItem(MapperIf& mapper) override
    {
        if (m_position == m_map->end()) {
            return false;
        }
        std::pair<Key, Value> entry(m_position->first, m_position->second);
        PairArray<Key, Value> pair(entry);
        mapper.Map(nullptr, pair, nullptr);
        ++m_position;
        return true;
    }

    void clear() override
    {
        m_map->clear();
        m_position = m_map->begin();
    }

    void MapNewItem(MapperIf& mapper) override
    {
        std::pair<Key, Value> entry;
        PairArray<Key, Value> pair(entry);
        mapper.Map(nullptr, pair, nullptr);
        m_map->emplace(std::move(entry));
    }

private:
    Map* m_map;
    typename Map::iterator m_position;
};

namespace Detail {
template <typename T>
struct IsList : std::false_type
{
};
template <typename T, typename A>
struct IsList<std::list<T, A>> : std::true_type
{
};
template <typename T>
struct IsVector : std::false_type
{
};
template <typename T, typename A>
struct IsVector<std::vector<T, A>> : std::true_type
{
};
template <typename T>
struct IsMap : std::false_type
{
};
template <typename K, typename V, typename C, typename A>
struct IsMap<std::map<K, V, C, A>> : std::true_type
{
};
template <typename T>
struct IsPair : std::false_type
{
};
template <typename F, typename S>
struct IsPair<std::pair<F, S>> : std::true_type
{
};
} // namespace Detail

// Records and adapters go through their own overloads, containers through a
// temporary adapter (items optional exactly when the value itself is
// optional), time points through MapObject, and everything else through the
// mapper's overload of that type.
template <typename T>
void MapValue(MapperIf& mapper, const char* name, T& value, bool* present)
{
    if constexpr (std::is_base_of_v<ObjectIf, T>) {
        mapper.Map(name, static_cast<ObjectIf&>(value), present);
    } else if constexpr (std::is_base_of_v<ArrayIf, T>) {
        mapper.Map(name, static_cast<ArrayIf&>(value), present);
    } else if constexpr (std::is_same_v<T, TimePoint>) {
        MapObject(mapper, name, value, present);
    } else if constexpr (Detail::IsList<T>::value) {
        ListArray array(value, present != nullptr);
        mapper.Map(name, array, present);
    } else if constexpr (Detail::IsVector<T>::value) {
        VectorArray array(value, present != nullptr);
        mapper.Map(name, array, present);
    } else if constexpr (Detail::IsMap<T>::value) {
        MapArray array(value);
        mapper.Map(name, array, present);
    } else if constexpr (Detail::IsPair<T>::value) {
        PairArray array(value);
        mapper.Map(name, array, present);
    } else {
        mapper.Map(name, value, present);
    }
}

} // namespace VNT::ObjectMapping
