#pragma once
// Public face of the MuPDF adapter beyond PDF_Create (declared in PDFium.h).
// Includes no MuPDF header.

#include <QString>

namespace tamvik::pdf::mupdf {
// Version of the MuPDF library the engine is built on.
QString version();
} // namespace tamvik::pdf::mupdf
