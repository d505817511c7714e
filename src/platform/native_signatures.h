#pragma once

// The native functions the fingerprint driver calls, declared once. The driver
// resolves them through NativeLibrary; the simulated libraries built for other
// systems check their exports against the same types.

#include <cstddef>
#include <cstdint>

namespace velunor::native {

// kernel32
using LocalAllocFn = void *(*)(std::uint32_t flags, std::size_t bytes);
using LocalFreeFn = void *(*)(void *memory);
using GetLastErrorFn = std::uint32_t (*)();
using SetLastErrorFn = void (*)(std::uint32_t code);

// setupapi
using SetupDiGetClassDevsWFn = void *(*)(const void *classGuid, const char16_t *enumerator, void *parent,
                                         std::uint32_t flags);
using SetupDiEnumDeviceInfoFn = std::int32_t (*)(void *set, std::uint32_t index, void *deviceInfo);
using SetupDiGetDeviceInstanceIdWFn = std::int32_t (*)(void *set, void *deviceInfo, char16_t *buffer,
                                                       std::uint32_t bufferUnits, std::uint32_t *requiredSize);
using SetupDiGetDeviceRegistryPropertyWFn = std::int32_t (*)(void *set, void *deviceInfo, std::uint32_t property,
                                                             std::uint32_t *dataType, std::uint8_t *buffer,
                                                             std::uint32_t bufferBytes, std::uint32_t *requiredSize);
using SetupDiDestroyDeviceInfoListFn = std::int32_t (*)(void *set);

// cfgmgr32
using CM_Get_DevNode_StatusFn = std::uint32_t (*)(std::uint32_t *status, std::uint32_t *problem, std::uint32_t devInst,
                                                  std::uint32_t flags);

// Device-info record: size at 0, class GUID at 4, device instance at 20, reserved at 24.
inline constexpr std::size_t DeviceInfoSize = 32;
inline constexpr std::size_t DeviceInfoInstanceOffset = 20;

// UFScanner (every result a status, 0 = success)
using UFS_InitFn = std::int32_t (*)();
using UFS_UpdateFn = std::int32_t (*)();
using UFS_UninitFn = std::int32_t (*)();
using UFS_GetScannerNumberFn = std::int32_t (*)(std::int32_t *count);
using UFS_GetScannerHandleFn = std::int32_t (*)(std::int32_t scanner, void **handle);
using UFS_SetParameterFn = std::int32_t (*)(void *handle, std::int32_t parameter, void *value);
using UFS_CaptureSingleImageFn = std::int32_t (*)(void *handle);
using UFS_GetCaptureImageBufferInfoFn = std::int32_t (*)(void *handle, std::int32_t *width, std::int32_t *height,
                                                         std::int32_t *third);
using UFS_GetCaptureImageBufferFn = std::int32_t (*)(void *handle, std::uint8_t *buffer);
using UFS_GetFPQualityFn = std::int32_t (*)(void *handle, std::uint8_t *image, std::int32_t width, std::int32_t height,
                                            std::int32_t *quality);

// ftrScanAPI (results non-zero on success)
using ftrScanOpenDeviceFn = void *(*)();
using ftrScanCloseDeviceFn = void (*)(void *handle);
using ftrScanGetImageSizeFn = std::int32_t (*)(void *handle, void *imageSize);
using ftrScanIsFingerPresentFn = std::int32_t (*)(void *handle, void *frameParameters);
using ftrScanGetFrameFn = std::int32_t (*)(void *handle, std::uint8_t *buffer, void *frameParameters);
using ftrScanSetDiodesStatusFn = std::int32_t (*)(void *handle, std::uint8_t first, std::uint8_t second);

// Image-size record of ftrScanGetImageSize: width, height, size in bytes.
struct FtrImageSize {
    std::int32_t width;
    std::int32_t height;
    std::int32_t imageSize;
};
static_assert(sizeof(FtrImageSize) == 12);

} // namespace velunor::native
