#include "PredefinedColourTable.h"

#include "PLMImageIndexing.h"

namespace plm_colour {

// Boxes placed for the hexcone HSV model: pure red, orange, yellow, green,
// blue, purple and magenta, as well as white, mid grey and black, each fall
// into records of their own name only. Records of different names that share
// a hue box (0.468 and 0.713) overlap on purpose; a pixel there counts for both.
// The columns are aligned by hand, to be read as a table.
// clang-format off
const PredefinedColour kPredefinedColours[kPredefinedColourCount] = {
    // name          H       S       V       dH      dS      dV
    {PLM_COLOR_BLACK, 0.500f, 0.500f, 0.100f, 1.000f, 1.000f, 0.200f},  // 0
    {PLM_COLOR_WHITE, 0.500f, 0.040f, 0.925f, 1.000f, 0.080f, 0.150f},  // 1
    {PLM_COLOR_GREY,  0.500f, 0.040f, 0.525f, 1.000f, 0.080f, 0.650f},  // 2
    {PLM_COLOR_GREY,  0.646f, 0.160f, 0.525f, 0.069f, 0.160f, 0.650f},  // 3
    {PLM_COLOR_GREY,  0.500f, 0.115f, 0.280f, 1.000f, 0.070f, 0.160f},  // 4
    {PLM_COLOR_GREY,  0.608f, 0.165f, 0.565f, 0.267f, 0.170f, 0.730f},  // 5
    {PLM_COLOR_GREY,  0.608f, 0.310f, 0.465f, 0.267f, 0.120f, 0.530f},  // 6
    {"red",           0.021f, 0.115f, 0.680f, 0.042f, 0.070f, 0.640f},  // 7
    {"red",           0.021f, 0.575f, 0.600f, 0.042f, 0.850f, 0.800f},  // 8
    {"red",           0.960f, 0.115f, 0.680f, 0.081f, 0.070f, 0.640f},  // 9
    {"red",           0.960f, 0.575f, 0.600f, 0.081f, 0.850f, 0.800f},  // 10
    {"orange",        0.090f, 0.115f, 0.680f, 0.097f, 0.070f, 0.640f},  // 11
    {"orange",        0.090f, 0.575f, 0.600f, 0.097f, 0.850f, 0.800f},  // 12
    {"yellow",        0.174f, 0.115f, 0.680f, 0.069f, 0.070f, 0.640f},  // 13
    {"yellow",        0.174f, 0.575f, 0.600f, 0.069f, 0.850f, 0.800f},  // 14
    {"green",         0.342f, 0.115f, 0.680f, 0.267f, 0.070f, 0.640f},  // 15
    {"green",         0.335f, 0.575f, 0.600f, 0.253f, 0.850f, 0.800f},  // 16
    {"green",         0.468f, 0.900f, 0.550f, 0.014f, 0.200f, 0.700f},  // 17
    {"blue",          0.592f, 0.225f, 0.965f, 0.233f, 0.290f, 0.070f},  // 18
    {"blue",          0.592f, 0.685f, 0.600f, 0.233f, 0.630f, 0.800f},  // 19
    {"blue",          0.713f, 0.950f, 0.600f, 0.008f, 0.100f, 0.800f},  // 20
    {"blue",          0.592f, 0.310f, 0.830f, 0.233f, 0.120f, 0.200f},  // 21
    {"blue",          0.468f, 0.475f, 0.600f, 0.014f, 0.650f, 0.800f},  // 22
    {"blue",          0.468f, 0.900f, 0.950f, 0.014f, 0.200f, 0.100f},  // 23
    {"purple",        0.787f, 0.115f, 0.680f, 0.092f, 0.070f, 0.640f},  // 24
    {"purple",        0.787f, 0.575f, 0.600f, 0.092f, 0.850f, 0.800f},  // 25
    {"purple",        0.725f, 0.310f, 0.830f, 0.033f, 0.120f, 0.200f},  // 26
    {"purple",        0.713f, 0.635f, 0.600f, 0.008f, 0.530f, 0.800f},  // 27
    {"purple",        0.729f, 0.685f, 0.600f, 0.025f, 0.630f, 0.800f},  // 28
    {"purple",        0.725f, 0.225f, 0.965f, 0.033f, 0.290f, 0.070f},  // 29
    {"magenta",       0.876f, 0.115f, 0.680f, 0.086f, 0.070f, 0.640f},  // 30
    {"magenta",       0.876f, 0.575f, 0.600f, 0.086f, 0.850f, 0.800f},  // 31
};
// clang-format on

}  // namespace plm_colour
