// Small sets of section pictures in known classes, for the ranking stages:
// star-like shapes whose class is their number of arms, each member with arm
// lengths and waist of its own, turned by an angle of its own and mirrored
// every other time.
#ifndef PLM_TEST_SHAPE_CLASSES_H
#define PLM_TEST_SHAPE_CLASSES_H

#include <cstddef>
#include <random>
#include <vector>

#include "OutlineDescriptor.h"
#include "SearchDescriptor.h"
#include "SignatureFixtures.h"

namespace plm_test {

inline Shape starMember(int arms, std::mt19937& random, bool mirrored) {
  std::uniform_real_distribution<double> waist(0.35, 0.6);
  std::uniform_real_distribution<double> jitter(0.85, 1.15);
  std::uniform_real_distribution<double> turn(0.0, 2.0 * kPi);
  const double inner = waist(random);
  const double phase = turn(random);
  Loop loop;
  for (int i = 0; i < 2 * arms; ++i) {
    const double angle = phase + kPi * i / arms;
    const double radius = 10.0 * (i % 2 == 0 ? jitter(random) : inner * jitter(random));
    loop.emplace_back(radius * std::cos(angle), (mirrored ? -1.0 : 1.0) * radius * std::sin(angle));
  }
  if (mirrored) loop = Loop(loop.rbegin(), loop.rend());
  return {{loop}};
}

struct ClassedShapes {
  std::vector<int> classes;
  std::vector<std::vector<unsigned int>> words;  // kSectionSide square each
  std::vector<plm_shapesearch::SearchDescriptor> descriptors;
  std::vector<plm_shapesearch::OutlineDescriptor> outlines;
};

// `members` shapes of each of the classes 3, 4, 6 and 9 arms, in class order.
inline ClassedShapes starClasses(int members, unsigned seed = 5) {
  ClassedShapes set;
  std::mt19937 random(seed);
  for (int arms : {3, 4, 6, 9})
    for (int m = 0; m < members; ++m) {
      set.classes.push_back(arms);
      set.words.push_back(sectionWords(starMember(arms, random, m % 2 == 1)));
      plm_shapesearch::SearchDescriptor d;
      plm_shapesearch::describeWords(set.words.back().data(), kSectionSide, kSectionSide, d);
      set.descriptors.push_back(d);
      plm_shapesearch::OutlineDescriptor o;
      plm_shapesearch::describeOutlineWords(set.words.back().data(), kSectionSide, kSectionSide, o);
      set.outlines.push_back(o);
    }
  return set;
}

}  // namespace plm_test

#endif
