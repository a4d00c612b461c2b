// The two printed forms of a reference colour: a reader's summary and the
// statements that rebuild the record in a table.
#include <climits>
#include <cstdio>

#include "PLMReferenceColor.h"

namespace {

constexpr double kByteScale = 255.0;
constexpr float kByteScaleSingle = 255.0f;

constexpr const char* kNativePrefix = "_TabCol[_NbCol].";
// Scripts address the same table through "$"-prefixed variables; modes other
// than PLM_CODE_FOR_TABLE and PLM_CODE_FOR_SCRIPT also use this form.
constexpr const char* kScriptPrefix = "$_TabCol[$_NbCol]->";
constexpr const char* kNativeIncrement = "_NbCol++;\n";
constexpr const char* kScriptIncrement = "$_NbCol++;\n";

// A name built from a null pointer has no narrow text; print it as empty.
const char* printable(const VyxUnicodeString& name) {
  const char* text = name.ConvertToChar();
  return text ? text : "";
}

// Truncates toward zero like a plain conversion. Components outside the int
// range (never produced by the library, but the fields are public) saturate
// instead of being undefined; NaN prints as 0.
int truncatedByte(float component) {
  const float scaled = component * kByteScaleSingle;
  if (!(scaled == scaled)) return 0;
  if (scaled >= static_cast<float>(INT_MAX)) return INT_MAX;
  if (scaled <= static_cast<float>(INT_MIN)) return INT_MIN;
  return static_cast<int>(scaled);
}

const char* prefixForMode(int mode) { return mode == PLM_CODE_FOR_TABLE ? kNativePrefix : kScriptPrefix; }

}  // namespace

void PLMReferenceColor::dump() const {
  std::printf("Name: \"%s\"\n", printable(Name));
  // Rounded by %.0f here, unlike dumpForCode, which truncates.
  std::printf("Red: %.0f    Green: %.0f    Blue: %.0f\n", static_cast<double>(R) * kByteScale,
              static_cast<double>(G) * kByteScale, static_cast<double>(B) * kByteScale);
  std::printf("Hue: %.3f    Saturation: %.3f    Value: %.3f\n", static_cast<double>(H), static_cast<double>(S),
              static_cast<double>(V));
  std::printf("dHue: %.3f    dSaturation: %.3f    dValue: %.3f\n", static_cast<double>(dH), static_cast<double>(dS),
              static_cast<double>(dV));
  std::printf("--> Count: %i\n", Count);
}

// The record argument is part of the exported signature only; it is not read.
void PLMReferenceColor::dumpForCode(PLMReferenceColor* /*record*/, int mode) const {
  const char* prefix = prefixForMode(mode);
  const char* name = printable(Name);
  std::printf("// --> %s <--\n", name);
  std::printf("%sName = \"%s\";\n", prefix, name);
  std::printf("%sR = %i.f/255.f;\n", prefix, truncatedByte(R));
  std::printf("%sG = %i.f/255.f;\n", prefix, truncatedByte(G));
  std::printf("%sB = %i.f/255.f;\n", prefix, truncatedByte(B));
  std::printf("%sH = %.3ff;\n", prefix, static_cast<double>(H));
  std::printf("%sS = %.3ff;\n", prefix, static_cast<double>(S));
  std::printf("%sV = %.3ff;\n", prefix, static_cast<double>(V));
  std::printf("%sdH = %.3ff;\n", prefix, static_cast<double>(dH));
  std::printf("%sdS = %.3ff;\n", prefix, static_cast<double>(dS));
  std::printf("%sdV = %.3ff;\n", prefix, static_cast<double>(dV));
  std::printf("%s", mode == PLM_CODE_FOR_TABLE ? kNativeIncrement : kScriptIncrement);
  std::printf("\n");
}
