#pragma once
// The IOKit stand-in: only the registry look-up that reads the machine's
// serial number. The one service known is the platform expert
// ("IOPlatformExpertDevice"); its property "IOPlatformSerialNumber" is the
// first line of the machine-id file, which every user can read, so that the
// serial number is the same whoever asks (data that root protects with it
// stays readable by the user's applications; the firmware's serial file is
// root's alone). The environment variable ZV_MACHINE_ID_FILE, read on each
// call, replaces the path (tests point it at a file of their own).
// Stateless and safe on any thread.
#include "CoreFoundation.h"

typedef unsigned int mach_port_t;
typedef mach_port_t io_object_t;
typedef io_object_t io_registry_entry_t;
typedef io_object_t io_service_t;
typedef int kern_return_t;
typedef int IOReturn;
typedef UInt32 IOOptionBits;

inline constexpr mach_port_t kIOMasterPortDefault = 0;
inline constexpr mach_port_t kIOMainPortDefault = 0;
inline constexpr io_object_t IO_OBJECT_NULL = 0;
inline constexpr kern_return_t KERN_SUCCESS = 0;
inline constexpr IOReturn kIOReturnBadArgument = static_cast<IOReturn>(0xe00002c2);

// A new matching dictionary {"IOProviderClass": name}; null for a null name.
CFMutableDictionaryRef IOServiceMatching(char const* name);
// Consumes one reference of matching. The service of that class, or
// IO_OBJECT_NULL when the class is not known; release it with IOObjectRelease.
io_service_t IOServiceGetMatchingService(mach_port_t mainPort, CFDictionaryRef matching);
// A new reference to the property's value, or null when the entry does not
// have it (or the serial files give nothing).
CFTypeRef IORegistryEntryCreateCFProperty(io_registry_entry_t entry, CFStringRef key, CFAllocatorRef allocator,
                                          IOOptionBits options);
// KERN_SUCCESS, or kIOReturnBadArgument for IO_OBJECT_NULL.
kern_return_t IOObjectRelease(io_object_t object);
