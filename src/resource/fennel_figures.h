#pragma once
// The Fennel editor's figures, written as ".fig" files into a folder.

#include "brisk/storage/storage.h"

#include <string>

bool writeFennelFigures(brisk::Storage& storage, const std::string& folder);
