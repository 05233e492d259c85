/*
 * Re-encodes JPEG and PNG pictures and packs a file into a zip archive. A picture is decoded
 * completely into memory, its input file is closed, and only then is the output opened and
 * written. CompressPngAndJpeg picks the path from the file name; the JPEG path goes through
 * decodeJpeg and encodeJpeg, the PNG path through readPngFile and writePngFile. Both libraries
 * report errors by a long jump, so objects with destructors are created before the setjmp in each
 * function, and each jump target frees the library structs and answers false.
 */
#include "services/media/CompressedMgr.h"

#include "services/ProcessLog.h"

#include <csetjmp>
#include <cstdio>
#include <exception>
#include <fstream>

#include <jpeglib.h>
#include <minizip/zip.h>
#include <png.h>

namespace {

// The library's standard error manager whose error exit jumps back to the operation.
struct JpegErrorManager
{
    // Must stay the first member: libjpeg knows only the address of pub, and jpegErrorExit casts
    // that address back to the whole struct.
    jpeg_error_mgr pub;
    jmp_buf jump;
};

// libjpeg expects its error exit not to return, since it cannot carry on after a fatal error. The
// jump lands in the setjmp of the decode or encode call that owns this manager, which then sees 1
// instead of 0.
void jpegErrorExit(j_common_ptr info)
{
    auto *manager = reinterpret_cast<JpegErrorManager *>(info->err);
    char message[JMSG_LENGTH_MAX];
    (*info->err->format_message)(info, message);
    longjmp(manager->jump, 1);
}

// Decoded picture as tightly packed rows, top row first, with components bytes per pixel. A
// picture 100 wide with 3 components has rows of 300 bytes.
struct JpegImage
{
    std::vector<unsigned char> pixels;
    int width = 0;
    int height = 0;
    int components = 0;
};

// Decodes an open file; false on a library error or an incomplete header. The setjmp frame holds
// nothing with a destructor, so the jump skips no clean-up.
bool decodeJpeg(FILE *file, JpegImage &image)
{
    jpeg_decompress_struct info;
    JpegErrorManager error;
    info.err = jpeg_std_error(&error.pub);
    // jpeg_std_error fills in every handler, so the own error exit has to be set after it or it
    // would be overwritten.
    error.pub.error_exit = jpegErrorExit;
    // The jump target has to be set before the first library call that can fail. setjmp answers 0
    // here on the way in and is non-zero when jpegErrorExit comes back.
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    // The output dimensions and component count are settled by this call, so the buffer can be
    // sized only afterwards.
    jpeg_start_decompress(&info);
    image.width = int(info.output_width);
    image.height = int(info.output_height);
    image.components = info.output_components;
    const size_t stride = size_t(image.width) * size_t(image.components);
    image.pixels.resize(stride * size_t(image.height));
    while (info.output_scanline < info.output_height) {
        // libjpeg advances output_scanline as it delivers rows, so it serves as loop counter and
        // row index: with a stride of 300, scanline 2 is written at byte 600.
        JSAMPROW row = image.pixels.data() + stride * info.output_scanline;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

// Writes the picture through the same kind of error jump as decodeJpeg; the caller opens and
// closes the file.
bool encodeJpeg(FILE *file, const JpegImage &image, int quality)
{
    jpeg_compress_struct info;
    JpegErrorManager error;
    info.err = jpeg_std_error(&error.pub);
    error.pub.error_exit = jpegErrorExit;
    if (setjmp(error.jump)) {
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, file);
    info.image_width = JDIMENSION(image.width);
    info.image_height = JDIMENSION(image.height);
    info.input_components = image.components;
    // The colour space has to agree with input_components: three bytes per pixel are RGB, one is
    // grey.
    info.in_color_space = image.components == 3 ? JCS_RGB : JCS_GRAYSCALE;
    // The defaults depend on in_color_space, so that must be set before; quality comes after,
    // because the defaults would replace its tables.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    const size_t stride = size_t(image.width) * size_t(image.components);
    while (info.next_scanline < info.image_height) {
        // libjpeg takes rows through a non-const pointer but only reads them when compressing, so
        // the const picture is not changed.
        JSAMPROW row = const_cast<unsigned char *>(image.pixels.data()) + stride * info.next_scanline;
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

// Finds part anywhere in the path, not just at its end, and minds the case.
bool contains(const std::string &path, const char *part)
{
    return path.find(part) != std::string::npos;
}

} // namespace

// The JPEG names are tested first, so a path holding both .jpg and .png is handled as JPEG. Mixed
// case such as .Jpg matches nothing and answers false. An exception is logged and ends in the
// false at the bottom.
bool CompressedMgr::CompressPngAndJpeg(
    const std::string &_strInputFile, const std::string &_strOutputFile, int value)
{
    QLOG_INFO() << "_strInputFile : " << QString::fromStdString(_strInputFile)
                << " _strOutputFile : " << QString::fromStdString(_strOutputFile);
    // File names here are UTF-8 bytes already, the form fopen takes.
    const std::string &input = _strInputFile;
    const QString source = QString::fromStdString(input);
    const QString dest = QString::fromStdString(_strOutputFile);
    try {
        if (contains(input, ".jpg") || contains(input, ".jpeg") || contains(input, ".JPG")
            || contains(input, ".JPEG")) {
            QLOG_INFO() << "[CompressPngAndJpeg] Processing as JPEG: " << source;
            return CompressJpeg(input, _strOutputFile, value);
        }
        if (contains(input, ".png") || contains(input, ".PNG")) {
            QLOG_INFO() << "[CompressPngAndJpeg] Processing as PNG: " << source;
            return CompressPng(input, _strOutputFile, value);
        }
        QLOG_ERROR() << "[CompressPngAndJpeg] Unsupported file format: " << source;
        return false;
    } catch (const std::exception &e) {
        QLOG_ERROR() << "[CompressPngAndJpeg] Exception occurred: " << e.what() << ". Source: " << source
                     << ", Dest: " << dest;
    } catch (...) {
        QLOG_ERROR() << "[CompressPngAndJpeg] Unknown error occurred. Source: " << source
                     << ", Dest: " << dest;
    }
    return false;
}

// The input is closed before the output is opened, so both may be the same path. A failed decode
// leaves the output untouched; once the output is open its old content is gone, even if encoding
// then fails.
bool CompressedMgr::CompressJpeg(const std::string &input, const std::string &output, int quality)
{
    try {
        FILE *in = std::fopen(input.c_str(), "rb");
        if (!in) {
            QLOG_ERROR() << "[CompressJpeg] Failed to open input file: " << QString::fromStdString(input);
            return false;
        }
        JpegImage image;
        const bool decoded = decodeJpeg(in, image);
        std::fclose(in);
        if (!decoded)
            return false;
        FILE *out = std::fopen(output.c_str(), "wb");
        if (!out)
            return false;
        const bool encoded = encodeJpeg(out, image, quality);
        std::fclose(out);
        return encoded;
    } catch (...) {
        QLOG_ERROR() << "[CompressJpeg] Unexpected error occurred. Source: " << QString::fromStdString(input)
                     << ", Dest: " << QString::fromStdString(output);
        return false;
    }
}

// The level is handed to zlib and changes size and time, not pixels. As in CompressJpeg, the
// output is opened after the input has been read in full; channels is needed for the call but not
// used further.
bool CompressedMgr::CompressPng(const std::string &input, const std::string &output, int level)
{
    const QString source = QString::fromStdString(input);
    const QString dest = QString::fromStdString(output);
    try {
        std::vector<unsigned char> buffer;
        int width = 0, height = 0, channels = 0;
        if (!readPngFile(input, buffer, width, height, channels)) {
            QLOG_ERROR() << "[CompressPng] Failed to read PNG image. source : " << source
                         << ", desc : " << dest;
            return false;
        }
        if (!writePngFile(output, buffer, width, height, level)) {
            QLOG_ERROR() << "[CompressPng] Failed to write PNG image. source : " << source
                         << ", desc : " << dest;
            return false;
        }
        QLOG_INFO() << "[CompressPng] Compress PNG image success. source : " << source << ", desc : " << dest;
        return true;
    } catch (...) {
        QLOG_ERROR() << "[CompressPng] Compress PNG image error. source : " << source << ", desc : " << dest;
        return false;
    }
}

bool CompressedMgr::readPngFile(
    const std::string &path, std::vector<unsigned char> &buffer, int &width, int &height, int &channels)
{
    FILE *file = std::fopen(path.c_str(), "rb");
    if (!file)
        return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        // png_create_info_struct may fail after the read struct was made, so png is released if it
        // exists.
        png_destroy_read_struct(png ? &png : nullptr, nullptr, nullptr);
        std::fclose(file);
        return false;
    }
    // Declared before setjmp so that a libpng error jumping back does not skip its destructor.
    std::vector<png_bytep> rows;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_read_info(png, info);
    width = int(png_get_image_width(png, info));
    height = int(png_get_image_height(png, info));
    channels = png_get_channels(png, info);
    // Colour type and depth are taken before any conversion is requested, so the tests below all
    // speak of the file's own format.
    const int colorType = png_get_color_type(png, info);
    const int bitDepth = png_get_bit_depth(png, info);

    if (colorType == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png);
    if (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    // Transparency kept in a separate tRNS chunk becomes a real alpha channel; the filler below
    // then leaves that alpha alone.
    if (png_get_valid(png, info, PNG_INFO_tRNS))
        png_set_tRNS_to_alpha(png);
    if (bitDepth == 16)
        png_set_strip_16(png);
    // Gray pictures would stay at one or two bytes per pixel; the buffer is RGBA.
    if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(png);
    // Adds an opaque alpha byte after each RGB triple. An 8-bit grey row 100 pixels wide grows
    // from 100 bytes to 300 as RGB and to 400 here.
    if (colorType == PNG_COLOR_TYPE_RGB || colorType == PNG_COLOR_TYPE_GRAY
        || colorType == PNG_COLOR_TYPE_PALETTE)
        png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    png_read_update_info(png, info);
    // Checks that the conversions really gave 4 bytes per pixel; libpng would otherwise write rows
    // of another length than the buffer is laid out for.
    if (png_get_rowbytes(png, info) != size_t(width) * 4) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(file);
        return false;
    }

    const size_t stride = size_t(width) * 4;
    buffer.assign(stride * size_t(height), 0);
    rows.resize(size_t(height));
    // Row pointers into one block: at width 10 the stride is 40, so row 3 starts at byte 120.
    for (int i = 0; i < height; ++i)
        rows[size_t(i)] = buffer.data() + stride * size_t(i);
    png_read_image(png, rows.data());
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return true;
}

bool CompressedMgr::writePngFile(
    const std::string &path, const std::vector<unsigned char> &buffer, int width, int height, int level)
{
    // The row pointers below trust width and height, so a shorter buffer would be read past its
    // end: 100 by 50 needs 20000 bytes. A longer one is accepted and its rest ignored.
    if (buffer.size() < size_t(width) * size_t(height) * 4)
        return false;
    FILE *file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_write_struct(png ? &png : nullptr, nullptr);
        std::fclose(file);
        return false;
    }
    // Sized before setjmp for the same reason as in readPngFile.
    std::vector<png_bytep> rows(static_cast<size_t>(height));
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    // The output is 8-bit RGBA whatever the source format was, matching what readPngFile delivers.
    // Header and level have to be set before the info is written.
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGBA,
        PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, level);
    png_write_info(png, info);
    const size_t stride = size_t(width) * 4;
    for (int i = 0; i < height; ++i)
        rows[size_t(i)] = const_cast<png_bytep>(buffer.data()) + stride * size_t(i);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    return true;
}

// False covers both a failure and an archive above maxRatio; in the second case the finished
// archive stays on disk.
bool CompressedMgr::CompressFileToZip(const std::string &source, const std::string &archive, double maxRatio)
{
    zipFile zip = zipOpen64(archive.c_str(), APPEND_STATUS_CREATE);
    if (!zip)
        return false;
    // Opened at the end so that tellg gives the size; seekg then goes back for reading.
    std::ifstream in(source, std::ios::binary | std::ios::ate);
    if (!in) {
        zipClose(zip, nullptr);
        return false;
    }
    const std::streamoff sourceSize = in.tellg();
    in.seekg(0);

    zip_fileinfo info = {};
    // The entry is named by the source path exactly as passed, directories included.
    if (zipOpenNewFileInZip(
            zip, source.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, Z_DEFAULT_COMPRESSION)
        != ZIP_OK) {
        zipClose(zip, nullptr);
        return false;
    }
    char block[4096];
    while (in) {
        in.read(block, sizeof block);
        // The last read usually hits the end of the file and fails the stream, yet gcount still
        // tells how much arrived: 10000 bytes come as 4096, 4096 and 1808. An exact multiple of
        // 4096 ends with a count of 0, which is skipped.
        const std::streamsize got = in.gcount();
        if (got > 0 && zipWriteInFileInZip(zip, block, unsigned(got)) != ZIP_OK) {
            zipCloseFileInZip(zip);
            zipClose(zip, nullptr);
            return false;
        }
    }
    zipCloseFileInZip(zip);
    // zipClose writes the archive's directory, so the size can be measured only after it.
    zipClose(zip, nullptr);

    std::ifstream written(archive, std::ios::binary | std::ios::ate);
    if (!written)
        return false;
    const double archiveSize = double(written.tellg());
    // 400 bytes from a source of 1000 give 0.4, which passes a maxRatio of 0.5. An empty source
    // gives infinity and so fails any finite limit.
    return maxRatio >= archiveSize / double(sourceSize);
}
