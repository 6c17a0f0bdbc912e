/*
 * Opens the bytes as a FreeType memory face and accepts them only if parsing succeeds and the face
 * is scalable with at least one character map; both face and library are released before
 * returning.
 */
#include "FontFile.h"

#include <ft2build.h>
#include FT_FREETYPE_H

bool isReadableFontFile(const void* data, size_t size)
{
    if (data == nullptr || size == 0)
        return false;

    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0)
        return false;

    FT_Face face = nullptr;
    bool readable = false;
    if (FT_New_Memory_Face(library, static_cast<const FT_Byte*>(data), (FT_Long)size, 0, &face) ==
        0)
    {
        readable = face->num_charmaps > 0 && FT_IS_SCALABLE(face);
        FT_Done_Face(face);
    }
    FT_Done_FreeType(library);
    return readable;
}
