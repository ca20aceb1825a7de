// A CMYK output profile small enough to reason about, for tests of what goes through a page's profile: a
// two-point grid whose paper is L* 100, every corner with full black L* 0, cyan's solid `cyan` and every
// other corner L* 50.
#pragma once

#include <lcms2.h>

#include <cstdint>
#include <vector>

namespace inktrap::test_support {

inline std::vector<uint8_t> TwoPointCmykProfile(const cmsCIELab& cyan) {
  cmsHPROFILE profile = cmsCreateProfilePlaceholder(nullptr);
  cmsSetProfileVersion(profile, 4.3);
  cmsSetDeviceClass(profile, cmsSigOutputClass);
  cmsSetColorSpace(profile, cmsSigCmykData);
  cmsSetPCS(profile, cmsSigLabData);
  // Grid corners of the CLUT: index ((c * 2 + m) * 2 + y) * 2 + k, 1 meaning full ink.
  cmsUInt16Number table[16 * 3];
  for (int corner = 0; corner < 16; ++corner) {
    cmsCIELab lab{50, 0, 0};
    if (corner == 0) lab = {100, 0, 0};
    if (corner == 8) lab = cyan;
    if (corner % 2 == 1) lab = {0, 0, 0};
    cmsFloat2LabEncoded(table + 3 * corner, &lab);
  }
  cmsPipeline* lut = cmsPipelineAlloc(nullptr, 4, 3);
  // A lutAtoBType tag needs curves on both sides of its CLUT; identity ones do.
  cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocToneCurves(nullptr, 4, nullptr));
  cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocCLut16bit(nullptr, 2, 4, 3, table));
  cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
  cmsWriteTag(profile, cmsSigAToB0Tag, lut);
  cmsWriteTag(profile, cmsSigAToB1Tag, lut);
  cmsPipelineFree(lut);
  cmsUInt32Number bytes = 0;
  cmsSaveProfileToMem(profile, nullptr, &bytes);
  std::vector<uint8_t> saved(bytes);
  cmsSaveProfileToMem(profile, saved.data(), &bytes);
  cmsCloseProfile(profile);
  return saved;
}

}  // namespace inktrap::test_support
