/*
 * Builds the records the tests compare against what the module's factory reports, written out
 * value by value. One helper fills a zeroed PClassInfo2 from an ID, category, name and subcategory
 * string, and the processor and controller records differ only in those four values. The factory
 * record is zeroed the same way before its vendor and flag are set, so whole records can be
 * compared as bytes.
 */
#include "tests/common/expected_factory.h"

#include <cstring>

#include "pluginterfaces/vst/vsttypes.h"

namespace OrvaneVocliss::Testing {

using namespace Steinberg;

const uint8 kExpectedProcessorCid[16] = {0xFC, 0x3D, 0xA3, 0x71, 0xE6, 0xF7, 0x43, 0x1F,
                                         0x97, 0x2D, 0x9D, 0xEB, 0x43, 0x54, 0xCB, 0xB8};
const uint8 kExpectedControllerCid[16] = {0x63, 0xD0, 0x57, 0x30, 0x84, 0x14, 0x4F, 0x5A,
                                          0x9B, 0x47, 0x49, 0xA8, 0xC3, 0x89, 0xCF, 0xEB};

namespace {

PClassInfo2 record(const uint8 (&cid)[16], const char* category, const char* name,
                   const char* subCategories) {
    PClassInfo2 info;
    // Zeroing the whole struct, padding included, keeps every byte after each string's terminator
    // at zero, so two records built from equal values are equal under memcmp.
    std::memset(static_cast<void*>(&info), 0, sizeof(info));
    std::memcpy(info.cid, cid, 16);
    info.cardinality = PClassInfo::kManyInstances;
    std::strcpy(info.category, category);
    std::strcpy(info.name, name);
    info.classFlags = 0;
    std::strcpy(info.subCategories, subCategories);
    // vendor stays empty: the factory's vendor applies
    std::strcpy(info.version, "0.2.1");
    // Taken from the SDK's own constant, so this field follows the SDK the tests are built with.
    std::strcpy(info.sdkVersion, kVstVersionString);
    return info;
}

} // namespace

PClassInfo2 expectedProcessorRecord() {
    return record(kExpectedProcessorCid, "Audio Module Class", "Orvane Vocliss Beta",
                  "Fx|Restoration");
}

PClassInfo2 expectedControllerRecord() {
    return record(kExpectedControllerCid, "Component Controller Class",
                  "Orvane Vocliss Beta Controller", "");
}

PFactoryInfo expectedFactoryInfo() {
    PFactoryInfo info;
    std::memset(static_cast<void*>(&info), 0, sizeof(info));
    std::strcpy(info.vendor, "Orvane");
    info.flags = PFactoryInfo::kUnicode;
    return info;
}

} // namespace OrvaneVocliss::Testing
