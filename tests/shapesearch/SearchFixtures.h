// Search descriptors of the test shapes' section pictures.
#ifndef PLM_TEST_SEARCH_FIXTURES_H
#define PLM_TEST_SEARCH_FIXTURES_H

#include <gtest/gtest.h>

#include <vector>

#include "SearchDescriptor.h"
#include "SignatureFixtures.h"

namespace plm_test {

// Rasterises the shape and describes the picture. A failing status is recorded by EXPECT, since
// ASSERT cannot be used in a function that returns a value; the caller still gets the descriptor.
inline plm_shapesearch::SearchDescriptor searchDescriptorOf(const Shape& shape) {
  const std::vector<unsigned int> words = sectionWords(shape);
  plm_shapesearch::SearchDescriptor descriptor;
  EXPECT_EQ(plm_shapesearch::describeWords(words.data(), kSectionSide, kSectionSide, descriptor), 0);
  return descriptor;
}

}  // namespace plm_test

#endif
