#pragma once

#include "services/Singleton.h"

#include <string>
#include <vector>

// Re-encodes pictures before they are uploaded (libjpeg at a quality, libpng as 8-bit RGBA at a
// zlib level) and packs single files into zip archives. Synchronous; every failure is a false
// result, never an exception. No state: each call uses its own locals.
class CompressedMgr : public Singleton<CompressedMgr>
{
    friend class Singleton<CompressedMgr>;

public:
    ~CompressedMgr() override = default;

    // value is the JPEG quality or the zlib level, by the input path's extension.
    bool CompressPngAndJpeg(const std::string &_strInputFile, const std::string &_strOutputFile, int value);
    bool CompressJpeg(const std::string &input, const std::string &output, int quality);
    bool CompressPng(const std::string &input, const std::string &output, int level);

    // Decodes to 8-bit RGBA, 4 bytes per pixel, top row first; channels is the file's own count.
    bool readPngFile(
        const std::string &path, std::vector<unsigned char> &buffer, int &width, int &height, int &channels);
    bool writePngFile(
        const std::string &path, const std::vector<unsigned char> &buffer, int width, int height, int level);

    // One file into a new archive; true when archive size / source size stays within maxRatio.
    bool CompressFileToZip(const std::string &source, const std::string &archive, double maxRatio);

private:
    CompressedMgr() = default;
};
