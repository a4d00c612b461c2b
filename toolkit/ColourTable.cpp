/*
 * Copies colour records between an indexer and a plain vector of HSV boxes, and picks and converts
 * colours to show. Both copies go through getColorArray, which gives direct access to the
 * indexer's records, so installing writes straight into them. The predefined table is simply what
 * a newly built indexer holds.
 */
#include "ColourTable.h"

#include <algorithm>
#include <cmath>

namespace plm_toolkit {

namespace {

float boxVolume(const ColourBox& box) { return box.dh * box.ds * box.dv; }

unsigned char toByte(float component) {
  const float clamped = std::min(1.0f, std::max(0.0f, component));
  return static_cast<unsigned char>(std::lround(clamped * 255.0f));
}

}  // namespace

ColourTable colourTableOf(PLMImageIndexing& indexer) {
  int count = 0;
  const PLMReferenceColor* records = indexer.getColorArray(count);
  ColourTable table;
  table.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    const PLMReferenceColor& record = records[i];
    table.push_back({record.Name.ConvertToChar(), record.H, record.S, record.V, record.dH, record.dS, record.dV});
  }
  return table;
}

ColourTable predefinedColourTable() {
  PLMImageIndexing fresh;
  return colourTableOf(fresh);
}

bool installColourTable(const ColourTable& table, PLMImageIndexing& indexer, std::string& error) {
  if (table.size() > static_cast<size_t>(PLMImageIndexing::kTableCapacity)) {
    error = "the table holds " + std::to_string(table.size()) + " colours; an indexer holds at most " +
            std::to_string(PLMImageIndexing::kTableCapacity);
    return false;
  }
  int count = 0;
  PLMReferenceColor* records = indexer.getColorArray(count);
  const PLMReferenceColor blank;
  // Clears the whole capacity, not just the slots the table fills, so nothing of a longer earlier
  // table stays behind the new records.
  for (int i = 0; i < PLMImageIndexing::kTableCapacity; ++i) records[i] = blank;
  for (size_t i = 0; i < table.size(); ++i) {
    PLMReferenceColor& record = records[i];
    const ColourBox& box = table[i];
    record.Name = box.name.c_str();
    record.H = box.h;
    record.S = box.s;
    record.V = box.v;
    record.dH = box.dh;
    record.dS = box.ds;
    record.dV = box.dv;
    record.udpateOtherParam();
  }
  indexer._NbCol = static_cast<int>(table.size());
  indexer._NbPixels = 0;
  indexer._NbProcessedPixels = 0;
  return true;
}

// The strict comparison keeps the first of equally large boxes. The result is null when the name
// is absent, and points into the table, so it is valid only until the table changes.
const ColourBox* representativeBox(const ColourTable& table, const std::string& name) {
  const ColourBox* best = nullptr;
  for (const ColourBox& box : table) {
    if (box.name == name && (!best || boxVolume(box) > boxVolume(*best))) best = &box;
  }
  return best;
}

Rgb8 hsvToRgb(float h, float s, float v) {
  const float sector = (h - std::floor(h)) * 6.0f;
  // A tiny negative hue can round up to a full turn and give sector 6; the remainder takes it back
  // to 0.
  const int index = static_cast<int>(sector) % 6;
  const float fraction = sector - std::floor(sector);
  const float p = v * (1.0f - s);
  const float q = v * (1.0f - s * fraction);
  const float t = v * (1.0f - s * (1.0f - fraction));
  float r = v, g = t, b = p;
  // Hue 0.5 with s and v at 1 gives index 3 and fraction 0, so q is 1 and the bytes are 0, 255,
  // 255.
  switch (index) {
    case 1:
      r = q, g = v, b = p;
      break;
    case 2:
      r = p, g = v, b = t;
      break;
    case 3:
      r = p, g = q, b = v;
      break;
    case 4:
      r = t, g = p, b = v;
      break;
    case 5:
      r = v, g = p, b = q;
      break;
    default:
      break;
  }
  return Rgb8{toByte(r), toByte(g), toByte(b)};
}

}  // namespace plm_toolkit
