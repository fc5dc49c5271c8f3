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
        : container_(&container), position_(position), itemsOptional_(itemsOptional)
    {
    }

    bool MapNextItem(MapperIf& mapper) override
    {
        if (position_ == container_->end()) {
            return false;
        }
        // Elements are always written with their values, never as null.
        MapValue(mapper, nullptr, *position_, nullptr);
        ++position_;
        return true;
    }

    void clear() override
    {
        container_->clear();
        position_ = container_->begin();
    }

    void MapNewItem(MapperIf& mapper) override
    {
        container_->emplace_back();
        try {
            bool present = false;
            MapValue(mapper, nullptr, container_->back(), itemsOptional_ ? &present : nullptr);
            if (itemsOptional_ && !present) {
                container_->pop_back();
            }
        } catch (...) {
            container_->pop_back();
            throw;
        }
    }

private:
    Container* container_;
    typename Container::iterator position_;
    bool itemsOptional_;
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
    explicit PairArray(std::pair<First, Second>& pair) : pair_(&pair) {}

    bool MapNextItem(MapperIf& mapper) override
    {
        if (index_ == 0) {
            MapValue(mapper, nullptr, pair_->first, nullptr);
        } else if (index_ == 1) {
            MapValue(mapper, nullptr, pair_->second, nullptr);
        } else {
            return false;
        }
        ++index_;
        return true;
    }

    void clear() override { index_ = 0; }

    void MapNewItem(MapperIf& mapper) override
    {
        if (!MapNextItem(mapper)) {
            throw std::range_error("Attempted to insert more than two elements into a pair.");
        }
    }

private:
    std::pair<First, Second>* pair_;
    std::int32_t index_ = 0;
};

template <typename Key, typename Value, typename Compare = std::less<Key>,
          typename Allocator = std::allocator<std::pair<const Key, Value>>>
class MapArray : public ArrayIf
{
public:
    using Map = std::map<Key, Value, Compare, Allocator>;
    explicit MapArray(Map& map) : map_(&map), position_(map.begin()) {}

    bool MapNextItem(MapperIf& mapper) override
    {
        if (position_ == map_->end()) {
            return false;
        }
        std::pair<Key, Value> entry(position_->first, position_->second);
        PairArray<Key, Value> pair(entry);
        mapper.Map(nullptr, pair, nullptr);
        ++position_;
        return true;
    }

    void clear() override
    {
        map_->clear();
        position_ = map_->begin();
    }

    void MapNewItem(MapperIf& mapper) override
    {
        std::pair<Key, Value> entry;
        PairArray<Key, Value> pair(entry);
        mapper.Map(nullptr, pair, nullptr);
        map_->emplace(std::move(entry));
    }

private:
    Map* map_;
    typename Map::iterator position_;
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
