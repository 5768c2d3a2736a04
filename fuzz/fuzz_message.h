/*
 * Implements the attribute list and message interfaces that the fuzz targets hand to the code
 * under test. The list keeps one tagged Value per string key. Every setter rejects a null key,
 * replaces any earlier value of that key and records its type; every getter answers only when the
 * stored type matches, so a key set as Int is not found by getFloat. A message owns its list
 * through a reference-counted pointer and can present no list or no id.
 */
#pragma once
// A peer's message with an attribute list the fuzz targets fill at will: one
// value per key (a later set replaces it), typed getters that refuse other
// types, and binaries that may come back with a null data pointer.
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "pluginterfaces/base/funknownimpl.h"
#include "pluginterfaces/vst/ivstattributes.h"
#include "pluginterfaces/vst/ivstmessage.h"

namespace OrvaneVocliss::Fuzz {

class FuzzAttributeList
    : public Steinberg::U::Implements<Steinberg::U::Directly<Steinberg::Vst::IAttributeList>> {
public:
    using AttrID = Steinberg::Vst::IAttributeList::AttrID;

    // Binary whose getter answers with a null data pointer and this size.
    void setNullBinary(AttrID id, std::uint32_t size) {
        // Replaces any earlier value of this key, whatever its type; getBinary then reports a null
        // pointer with a size that need not be 0.
        Value& v = values[id];
        v = Value{};
        v.type = Type::NullBinary;
        v.nullSize = size;
    }

    // Value's default type is Int, so only the number needs setting.
    Steinberg::tresult PLUGIN_API setInt(AttrID id, Steinberg::int64 value) override {
        if (!id) return Steinberg::kInvalidArgument;
        Value v;
        v.i = value;
        values[id] = v;
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API getInt(AttrID id, Steinberg::int64& value) override {
        const Value* v = find(id, Type::Int);
        if (!v) return Steinberg::kResultFalse;
        value = v->i;
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API setFloat(AttrID id, double value) override {
        if (!id) return Steinberg::kInvalidArgument;
        Value v;
        v.type = Type::Float;
        v.f = value;
        values[id] = v;
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API getFloat(AttrID id, double& value) override {
        const Value* v = find(id, Type::Float);
        if (!v) return Steinberg::kResultFalse;
        value = v->f;
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API setString(AttrID id,
                                            const Steinberg::Vst::TChar* string) override {
        // Stores the string's TChars up to and including the terminator as raw bytes.
        if (!id || !string) return Steinberg::kInvalidArgument;
        Value v;
        v.type = Type::String;
        std::size_t n = 0;
        while (string[n]) ++n;
        v.bytes.assign(reinterpret_cast<const std::uint8_t*>(string),
                       reinterpret_cast<const std::uint8_t*>(string + n + 1));
        values[id] = v;
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API getString(AttrID id, Steinberg::Vst::TChar* string,
                                            Steinberg::uint32 sizeInBytes) override {
        const Value* v = find(id, Type::String);
        if (!v || !string) return Steinberg::kResultFalse;
        // Copies at most sizeInBytes bytes; when the buffer is smaller than the stored string, the
        // copy is cut short and carries no terminator.
        std::memcpy(string, v->bytes.data(), std::min<std::size_t>(v->bytes.size(), sizeInBytes));
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API setBinary(AttrID id, const void* data,
                                            Steinberg::uint32 sizeInBytes) override {
        // A null pointer is allowed only with a size of 0, which stores an empty binary.
        if (!id || (!data && sizeInBytes)) return Steinberg::kInvalidArgument;
        Value v;
        v.type = Type::Binary;
        v.bytes.assign(static_cast<const std::uint8_t*>(data),
                       static_cast<const std::uint8_t*>(data) + sizeInBytes);
        values[id] = v;
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API getBinary(AttrID id, const void*& data,
                                            Steinberg::uint32& sizeInBytes) override {
        // Null binaries are looked up first. A plain Binary's pointer refers into the stored
        // vector and holds only until this key is set again.
        if (const Value* v = find(id, Type::NullBinary)) {
            data = nullptr;
            sizeInBytes = v->nullSize;
            return Steinberg::kResultOk;
        }
        const Value* v = find(id, Type::Binary);
        if (!v) return Steinberg::kResultFalse;
        data = v->bytes.data();
        sizeInBytes = static_cast<Steinberg::uint32>(v->bytes.size());
        return Steinberg::kResultOk;
    }

private:
    enum class Type { Int, Float, String, Binary, NullBinary };
    struct Value {
        Type type = Type::Int;
        Steinberg::int64 i = 0;
        double f = 0.0;
        std::vector<std::uint8_t> bytes;
        std::uint32_t nullSize = 0;
    };
    // A null key is never found, matching the setters that refuse it.
    const Value* find(AttrID id, Type type) const {
        if (!id) return nullptr;
        auto it = values.find(id);
        return it != values.end() && it->second.type == type ? &it->second : nullptr;
    }
    // Keys are copied into strings, so callers need not keep their ID text alive.
    std::map<std::string, Value> values;
};

class FuzzMessage
    : public Steinberg::U::Implements<Steinberg::U::Directly<Steinberg::Vst::IMessage>> {
public:
    // owned takes the new list's first reference, so the IPtr holds the only one.
    FuzzMessage() : attributes(Steinberg::owned(new FuzzAttributeList())) {}

    // Null until an id is set, and null again after setMessageID(nullptr), which differs from a
    // set empty id.
    Steinberg::FIDString PLUGIN_API getMessageID() override { return hasId ? id.c_str() : nullptr; }
    void PLUGIN_API setMessageID(Steinberg::FIDString newId) override {
        hasId = newId != nullptr;
        id = newId ? newId : "";
    }
    Steinberg::Vst::IAttributeList* PLUGIN_API getAttributes() override {
        return withList ? attributes.get() : nullptr;
    }

    FuzzAttributeList& list() { return *attributes; }
    // The list stays alive and fillable; only getAttributes stops returning it.
    void dropList() { withList = false; }

private:
    std::string id;
    bool hasId = false;
    bool withList = true;
    Steinberg::IPtr<FuzzAttributeList> attributes;
};

} // namespace OrvaneVocliss::Fuzz
