// The L1 distances of one query to every row of a signature matrix, in
// single precision. The AVX2 kernel and the portable one add the same terms
// in the same order, row by row, so they give the same floats.
#ifndef PLM_CATALOGUE_L1_SCAN_H
#define PLM_CATALOGUE_L1_SCAN_H

#include <vector>

#include "SignatureMatrix.h"

namespace plm_catalogue {

enum class ScanKernel { kPreferred, kPortable };

// `query` holds matrix.dimensions() values. The result holds one distance
// per row, then the padding rows' distances up to a whole block.
std::vector<float> l1Distances(const SignatureMatrix& matrix, const float* query,
                               ScanKernel kernel = ScanKernel::kPreferred);

// Whether kPreferred runs the AVX2 kernel on this processor.
bool avx2ScanAvailable();

}  // namespace plm_catalogue

#endif
