// The steps after the pixel loop of an indexing run that gather and order
// the counts of the records in use.
#ifndef PLM_COLOUR_COLOUR_TABLE_ORDERING_H
#define PLM_COLOUR_COLOUR_TABLE_ORDERING_H

#include "PLMReferenceColor.h"

namespace plm_colour {

// Adds the count of every record to the first record of its run of
// neighbours with the same name (the group's head) and zeroes it. Only
// neighbours are joined; a head's sum stops at INT32_MAX.
void mergeNeighbourCounts(PLMReferenceColor* records, int recordCount);

}  // namespace plm_colour

#endif
