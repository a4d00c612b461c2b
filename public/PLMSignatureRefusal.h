// Why the shape signature of a section image would not be made.
//
// drop2DSignatureKRV says nothing when it gives no signature: its lists just
// do not grow. These two queries say why, in one line, for callers that tell
// a person (the plmimage command does):
//
//   VyxUnicodeString reason;
//   if (PLMSignatureParametersRefused(reason)) fail(reason);  // once, up front
//   profile.drop2DSignatureKRV(path, label, none, labels, signatures);
//   if (signatures.Size() == before && PLMSignatureRefused(path, reason)) report(path, reason);
//
// Neither is part of the legacy surface; both take the parameters from the
// same once-per-process lookups of the Signature2D* variables as the
// signature itself.
#ifndef PLM_SIGNATURE_REFUSAL_H
#define PLM_SIGNATURE_REFUSAL_H

#include "PLMImageLibrary.h"
#include "VyxPixelImage.h"
#include "VyxUnicodeString.h"

// True when a Signature2D* variable is set to a text that is not a number,
// or to one that gives a parameter the descriptor refuses (orders run from 1
// to 64 and are not both 1; the exponent is finite); `reason` then names the
// variable, its text and why. False, with `reason` untouched, when the
// parameters are usable. The signature still converts such texts as it
// always has (atoi, atof); this only says that they are not what was meant.
PLM_API bool PLMSignatureParametersRefused(VyxUnicodeString& reason);

// True when drop2DSignatureKRV gives no signature for the image file at
// `path`; `reason` then says why: the file cannot be read (and why), it is
// no section image of 32 bits per pixel, it is larger than the descriptor
// takes, it has no dark pixel, or the parameters are refused. False, with
// `reason` untouched, when it gives one. Reads and describes the file anew.
PLM_API bool PLMSignatureRefused(const VyxUnicodeString& path, VyxUnicodeString& reason);

// Both at once, from one reading of the file: true with the text that
// drop2DSignatureKRV appends in `signature`; false with what
// PLMSignatureRefused says in `reason`. The other string is left untouched.
// For callers that want the signature or its refusal, a large picture is
// decoded once instead of twice.
PLM_API bool PLMSignatureOfFile(const VyxUnicodeString& path, VyxUnicodeString& signature, VyxUnicodeString& reason);

// The same for a picture already decoded (VyxPixelImage::CreateFromFile or
// CreateFromMemory, as drop2DSignatureKRV reads it), which stays the
// caller's and is only read: a caller that needs the pixels for more than
// the signature decodes the file once. Refusals are those of
// PLMSignatureOfFile but for the file's own reading.
PLM_API bool PLMSignatureOfImage(VyxPixelImage& image, VyxUnicodeString& signature, VyxUnicodeString& reason);

#endif
