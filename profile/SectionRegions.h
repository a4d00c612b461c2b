// Internal: drawing a section whose holes touch a first loop, so that the
// fills still give each face's material.
//
// The fills read a face as its red outline and what it encloses, minus its
// green outlines and what they enclose, only while the outlines keep clear
// of each other. A green pixel drawn over or beside a red one breaks that:
// the white fills cross green, so the corner's fill runs through the gap in
// the red outline and floods the material, and a hole's fill runs into
// material that no black fill has reached yet. Such a section is drawn
// again from its regions: each loop's region is its outline and every pixel
// the outline encloses, a face's material its first loop's region minus its
// later loops' regions, and the section's material the union over its faces.
// The material's border pixels and the outline pixels within it are then
// red, the outline pixels outside it and the pixels around enclosed holes
// green, and the fills paint exactly the material black.
//
// The drawing itself stays as the loops left it (hosts save and read the
// outlines): what the regions change is kept aside, and painted only when
// the section is filled.
#ifndef PLM_PROFILE_SECTION_REGIONS_H
#define PLM_PROFILE_SECTION_REGIONS_H

#include <cstddef>
#include <vector>

#include "ContourRaster.h"

class VyxPolyPolygon2D;

namespace plm_profile {

// Whether any green pixel within `box` (clipped to the raster) has a red one
// among its eight neighbours. Green drawn over red leaves red beside it,
// unless the whole red loop went under green, and such a face has no
// material the fills could miss; red drawn over green leaves green beside it.
bool outlinesTouch(const unsigned int* pixels, int width, int height, const PixelBox& box);

// Draws the polygon again as described above, over what drawing its loops
// left. The target must be a raster the profile holds.
void redrawAsRegions(const VyxPolyPolygon2D& polygon, const SectionMapping& mapping, const RasterTarget& target);

// What drawing from regions changes in a drawn raster: for each pixel it
// changes, the colour the loops left there and the one the regions give. A
// later drawing's change of a pixel takes the place of an earlier one's, so
// drawing again and again holds one raster's worth at most.
struct RegionRepaint {
  std::vector<unsigned char> kept;  // 1 where the regions change the pixel
  std::vector<unsigned int> drawn;
  std::vector<unsigned int> region;
};

// Adds to `repaint` what redrawAsRegions would change in the target,
// leaving the target as it is.
void keepRegionRepaint(const VyxPolyPolygon2D& polygon, const SectionMapping& mapping, const RasterTarget& target,
                       RegionRepaint& repaint);

// Paints the kept colours over a raster of `count` words. A pixel that no
// longer holds the colour the loops left (a later drawing or the host
// painted it) keeps what it holds.
void applyRegionRepaint(const RegionRepaint& repaint, unsigned int* pixels, size_t count);

}  // namespace plm_profile

#endif
