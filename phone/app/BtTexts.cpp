/*
 * Holds the phone's fixed captions as constant four-column entries and picks the column for a
 * language index. A caller passes one entry to BtText, which reads the display language and hands
 * it to BtTextIn for the lookup. Nothing is copied or formatted: the result points at a string
 * literal, so it stays valid for the life of the program and must not be freed. A caption already
 * put into a window keeps its old language until its owner fetches the text again.
 */
#include "BtTexts.h"

#include "skinkit/SharedSettings.h"

// An index outside 0 to 3 becomes 0, so -1 or 7 gives the English text and the read stays inside
// the array.
LPCWSTR BtTextIn(const T_BT_TEXT& t, int lang) {
    if (lang < 0 || lang > 3) lang = 0;
    return t.text[lang];
}

// Code that needs several texts in one language can read the index once and call BtTextIn instead,
// as cHomeWnd::BuildButtons does.
LPCWSTR BtText(const T_BT_TEXT& t) {
    return BtTextIn(t, GetGuiLanguage());
}

namespace bttext {
// Each entry needs all four strings: a shorter list still compiles, and BtTextIn would then return
// a null pointer for the missing languages.
const T_BT_TEXT kPairing{u"Pairing", u"페어링", u"Соединение", u"Emparejamiento"};
const T_BT_TEXT kNotConnected{u"Not Connected", u"연결 되지 않음", u"Не подключено",
                              u"No conectado"};
// Like kPairing, this gets one to four dots appended by the frame in a 64-character buffer, which
// leaves 59 characters for the text itself.
const T_BT_TEXT kConnecting{u"Connecting", u"연결 중", u"Подключение", u"Conectar"};
const T_BT_TEXT kStreaming{u"Streaming", u"재생 중", u"Передача данных...", u"SPN:Streaming"};
const T_BT_TEXT kStopStream{u"Stop Stream", u"정지됨", u"Остановка передачи данных",
                            u"SPN:Stop Stream"};
// Shown only while the audio profile is up and the phone's name is not known yet (without
// it the music screen says "Not Connected"): in Russian the connected device, not "device
// not connected".
const T_BT_TEXT kConnectedDevice{u"Connected Device", u"연결된 기기", u"Подключенное устройство",
                                 u"SPN:Connected Device"};
const T_BT_TEXT kHandsFree{u"Bluetooth", u"핸즈프리", u"Bluetooth", u"Bluetooth"};
const T_BT_TEXT kPhone{u"Phone", u"전 화", u"Телефон", u"Telefono"};
const T_BT_TEXT kIncomingCall{u"incoming call", u"전화 수신 중", u"входящий звонок",
                              u"llamada entrante"};
const T_BT_TEXT kOutgoingCall{u"outgoing call", u"전화 거는 중", u"исходящий звонок", u"llamando"};
const T_BT_TEXT kPairingFailed{u"Pairing Failed", u"페어링 실패", u"Соединение не установлено",
                               u"SPN:Pairing Failed"};
const T_BT_TEXT kPairingTimeout{u"Pairing Timeout", u"페어링 시간 초과",
                                u"Время подключения истекло", u"SPN:Pairing Timeout"};
const T_BT_TEXT kPairingSuccess{u"Pairing Success", u"페어링 성공", u"Соединение установлено",
                                u"SPN:Pairing Success"};

// A longer translation of a menu text changes the layout in cHomeWnd::BuildButtons, which first
// moves the caption left and then lowers its height.
const T_BT_TEXT kMenuDial{u"DIAL", u"전화", u"ТЕЛЕФОН", u"TELEFONO"};
const T_BT_TEXT kMenuContact{u"CONTACT", u"주소록", u"ТЕЛ КНИГА", u"AGENDA TELEFONICA"};
const T_BT_TEXT kMenuPairing{u"PAIRING", u"페어링", u"СОЕДИНЕНИЕ", u"EMPAREJAMIENTO"};
const T_BT_TEXT kMenuMusic{u"MUSIC", u"음악", u"АУДИО", u"MUSICA"};
const T_BT_TEXT kDelete{u"Delete", u"삭 제", u"Удалить", u"Eliminar"};

const T_BT_TEXT kCancel{u"Cancel", u"취 소", u"Отмена", u"Cancelado"};
const T_BT_TEXT kClose{u"Close", u"닫 기", u"Закрыть", u"Cierre"};
const T_BT_TEXT kPhoneKey{u"Phone", u"전 화", u"Телефон", u"Telefono"};
const T_BT_TEXT kSim{u"Sim", u"심카드", u"Sim", u"Sim"};
const T_BT_TEXT kCalling{u"Calling", u"전화 통화 중", u"Соединение", u"SPN:Calling"};
const T_BT_TEXT kCallingVolume{u"Calling Volume", u"전화 볼륨 설정", u"Громкость соединения",
                               u"SPN:Calling Volume"};
const T_BT_TEXT kNotice{u"NOTICE", u"알 림", u"ВНИМАНИЕ", u"NOTA"};
const T_BT_TEXT kNoMoreBluetooth{u"No more bluetooth", u"더 이상 연결 할 수 없습니다",
                                 u"Bluetooth отключен", u"No mas bluetooth"};
const T_BT_TEXT kConfirmDelete{u"Do you want to delete?", u"삭제 하시겠습니까?", u"Удалить?",
                               u"Desea borrar?"};
const T_BT_TEXT kDownload{u"Download", u"내려 받기", u"Загрузка", u"Descarga"};
const T_BT_TEXT kItems{u"Item(s)", u"개", u"Запись(и)", u"Item(s)"};
const T_BT_TEXT kComplete{u"Complete", u"완 료", u"Завершено", u"Completar"};
const T_BT_TEXT kNotFound{u"Not Found item", u"내려 받을 데이타 없음", u"Файл не найден",
                          u"Item No Encontrado"};
const T_BT_TEXT kDownloadFailed{u"Download Failed", u"내려 받기 실패", u"Загрузка не удалась",
                                u"Descarga fallida"};
const T_BT_TEXT kDownloadIncomplete{u"Download incomplete", u"내려 받기 미완료",
                                    u"Загрузка не завершена", u"Descarga incompleta"};
const T_BT_TEXT kNotSupportPbap{u"Not Support PBAP", u"PBAP를 지원하지 않습니다",
                                u"PBAP не поддерживается", u"No soporta PBAP"};
const T_BT_TEXT kCheckSetting{u"Please Check Your Setting", u"전화기 설정을 확인 해주세요",
                              u"Проверьте настройки", u"Compruebe la configuracion"};
const T_BT_TEXT kOk{u"OK", u"확인", u"ДА", u"OK"};
// Not interchangeable with kCancel: the Korean text has no space and the Spanish one is a
// different word.
const T_BT_TEXT kRedialCancel{u"Cancel", u"취소", u"Отмена", u"Cancel"};
const T_BT_TEXT kRedialTitle{u"Bluetooth", u"핸즈프리", u"Bluetooth", u"Bluetooth"};
const T_BT_TEXT kRedial{u"Redial", u"재다이얼", u"Повторный набор", u"SPN:Redial"};

// The Russian and Spanish texts carry a line break while the English and Korean ones are a single
// line, so the key that shows them must cope with both.
const T_BT_TEXT kPairingStart{u"Pairing Start", u"페어링 설정", u"Начать\nсоединение",
                              u"Inicio de\nemparejamiento"};
const T_BT_TEXT kPairingStop{u"Pairing Stop", u"페어링 해제", u"Завершить\nсоединение",
                             u"Emparejamiento\ndetenido"};
const T_BT_TEXT kConnect{u"Connect", u"연결 설정", u"Соединить", u"Conectado"};
const T_BT_TEXT kDisconnect{u"Disconnect", u"연결 해제", u"Отключить", u"Desconectado"};
const T_BT_TEXT kAutoConnect{u"Auto Connect", u"자동 연결", u"Авто\nподключение",
                             u"SPN: Auto Connect"};

// The array counts from 0 and the lists from 1, so list n has its title at n - 1: list 4 is
// kListTitle[3], "Missed".
const T_BT_TEXT kListTitle[5] = {
    {u"Phonebook", u"전화번호부", u"Тел книга", u"Agenda Telefonica"},
    {u"Received", u"착신 목록", u"Входящие", u"Recibidas"},
    {u"Outgoing", u"발신 목록", u"Исходящие", u"Marcadas"},
    {u"Missed", u"부재중 목록", u"Пропущенные", u"Perdidas"},
    {u"Favorite", u"즐겨찾기", u"Избранные", u"SPN:Favorite"},
};
}  // namespace bttext
