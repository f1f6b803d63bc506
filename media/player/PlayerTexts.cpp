#include "PlayerTexts.h"

#include "ce/codepage.h"

namespace {

constexpr LPCWSTR kTexts[PTX_COUNT][4] = {
    {u"Title", u"제 목", u"Название", u"Titulo"},
    {u"Artist", u"가 수", u"Исполнитель", u"Artista"},
    {u"Album", u"앨범 제목", u"Альбом", u"Album"},
    {u"Music", u"음악", u"Аудио", u"Musica"},
    {u"Movie", u"동영상", u"Видео", u"Pelicula"},
    {u"NOW LOADING", u"로딩 중", u"ЗАГРУЗКА", u"CARGA AUTOMATICA"},
    {u"PLEASE WAIT...", u"잠시 기다려주세요...", u"ПОДОЖДИТЕ...", u"POR FAVOR ESPERE..."},
    {u"Do not remove %s", u"%s를 제거하지 마세요", u"Не отключайте %s", u"No retire %s"},
    {u"Removed %s", u"제거됨 %s", u"ОТКЛЮЧЕН %s", u"%s se ha desconectado"},
    {u"Change to %s mode", u"%s 모드로 변경합니다", u"Изменение режима %s", u"Cambiar modo de %s"},
    {u"Not supported %s CODEC", u"지원하지 않는 %s 코덱입니다", u"%s Формат не поддерживается",
     u"No soporta el formato de %s"},
    {u"Not supported file", u"지원하지 않는 파일입니다", u"Этот файл не поддерживается",
     u"No soporta el archivo"},
    {u"Play next file...", u"다음 파일 재생..", u"Воспроизвести след. файл...",
     u"Reproduce el archivo siguiente..."},
    {u"Can't find any media!", u"파일을 찾을 수 없습니다", u"Нет медиа файла!",
     u"No encuentra el media!"},
    {u"SELECT THE FILE", u"파일을 선택하세요", u"ВЫБРАТЬ ФАЙЛ", u"SELECCION DE ARCHIVO"},
    {u"VIDEO LOCKED\n FOR YOUR SAFE DRIVE", u"안전 주행을 위해\n 영상 시청을 제한합니다.",
     u"ВИДЕО НЕДОСТУПНО\n В РЕЖИМЕ ВОЖДЕНИЯ", u"SEGURIDAD VIDEO\n LOCK OUT"},
};

}  // namespace

LPCWSTR PlayerText(PLAYER_TEXT id, int lang) {
    if (id < 0 || id >= PTX_COUNT) return u"";
    if (lang < 0 || lang > 3) lang = 0;
    return kTexts[id][lang];
}

BOOL ConvertTagText(const std::u16string& in, UINT codePage, std::u16string* out) {
    if (in.empty()) return FALSE;
    char bytes[128];
    size_t n = 0;
    for (char16_t c : in) {
        if (c >= 256) return FALSE;
        if (n < 127) bytes[n++] = static_cast<char>(c);
    }
    bytes[n] = 0;
    WCHAR wide[128];
    // Judged by the call's own result: a failed conversion returns 0.
    const int got = MultiByteToWideChar(codePage, 0, bytes, -1, wide, 128);
    if (got <= 0) return FALSE;
    *out = wide;
    return TRUE;
}

namespace {

struct CodeName {
    DWORD code;
    LPCWSTR name;
};

constexpr CodeName kAudioCodecNames[] = {
    {0x1, u"PCM"},
    {0x2, u"ADPCM_MS"},
    {0x6, u"ALAW"},
    {0x7, u"MULAW"},
    {0xA, u"WMA9V"},
    {0x11, u"ADPCM_IMA"},
    {0x16, u"BSAC_MP4"},
    {0x45, u"ADPCM_G726"},
    {0x50, u"MP2"},
    {0x55, u"MP3"},
    {0x56, u"AMR_WP"},
    {0x57, u"AMR_NB"},
    {0x58, u"AMR_WB"},
    {0xFF, u"AAC_MS"},
    {0x130, u"ACELP"},
    {0x160, u"MSA"},
    {0x161, u"WMA9"},
    {0x162, u"WMA10PRO"},
    {0x163, u"WMA9LL"},
    {0x450, u"QDESIGN2"},
    {0xA9E, u"APE"},
    {0x2000, u"A52"},
    {0x2001, u"DTS"},
    {0x674F, u"VORBIS_MODE1"},
    {0x6750, u"VORBIS_MODE2"},
    {0x6751, u"VORBIS_MODE3"},
    {0x676F, u"VORBIS_MODE1P"},
    {0x6770, u"VORBIS_MODE2P"},
    {0x6771, u"VORBIS_MODE3P"},
    {0x706D, u"AAC_706D"},
    {0x77A1, u"TTA"},
    {0xA109, u"SPEEX"},
    {0xAAC0, u"AAC"},
    {0xAAC1, u"BSAC_CDK"},
    {0xCC00, u"QCELP"},
    {0xCD00, u"EVRC"},
    {0xCD01, u"EVRC_B"},
    {0xCD02, u"EVRC_WB"},
    {0xCD10, u"VMR"},
    {0xCD20, u"SMV"},
    {0xF1AC, u"FLAC"},
    {0x10011, u"ADPCM_IMA_QT"},
    {0x1674F, u"VORBIS_INTERNAL_VIDEO"},
    {0x2674F, u"VORBIS_PACKET"},
    {0x3674F, u"VORBIS_INTERNAL_AUDIO"},
    {0x636F6F6B, u"COOK"},
    {0x72616163, u"RAAAC"},
    {0x72616370, u"RACP"},
};

constexpr CodeName kContainerNames[] = {
    {1, u"MKV"}, {2, u"MP4"},  {3, u"AVI"},   {4, u"MPG"}, {5, u"TS"},
    {6, u"ASF"}, {7, u"RMFF"}, {8, u"AUDIO"}, {9, u"OGG"}, {11, u"FLV"},
};

template <size_t N>
LPCWSTR NameOf(const CodeName (&names)[N], DWORD code) {
    for (const CodeName& n : names)
        if (n.code == code) return n.name;
    return u"Unknown";
}

}  // namespace

LPCWSTR GetAudioCodecName(DWORD code) {
    return NameOf(kAudioCodecNames, code);
}

LPCWSTR GetContainerName(DWORD kind) {
    return NameOf(kContainerNames, kind);
}
