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
