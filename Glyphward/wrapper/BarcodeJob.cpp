/*
 * Sets a new job's starting values; a ParseJob that succeeds overwrites every field, so these last
 * only until then.
 */
#include "Glyphward/wrapper/BarcodeJob.h"

namespace glyphward {

BarcodeJob::BarcodeJob()
    : searchTypeGroups(0x7FFFFFFF),
      searchDirections(0x7FFFFFFF),
      profile(1),
      outputFormat(0),
      width(0),
      height(0),
      stride(0),
      dpi(0),
      scalarW(0.0),
      scalarH(0.0) {}

BarcodeJob::~BarcodeJob() = default;

}  // namespace glyphward
