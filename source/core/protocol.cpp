/*
 * Gives each protocol failure its message and numeric code, and turns the result of a transaction
 * attempt into the matching error, thrown or returned.
 */
#include "core/protocol.h"

protocol::send_error::send_error() : error(L"Пакет данных не отправлен", 1) {}
protocol::receive_error::receive_error() : error(L"Контроллер не отвечает", 2) {}
protocol::timeout_error::timeout_error() : error(L"Таймаут", 3) {}
protocol::bad_cmd_crc::bad_cmd_crc() : error(L"Несовпадение контрольной суммы данных", 4) {}
protocol::bad_cmd_format::bad_cmd_format() : error(L"Неверный формат команды контроллера", 5) {}
protocol::cmd_failed::cmd_failed() : error(L"Команда не выполнена", 6) {}

// A result of ok also lands in the default branch, so callers must sort out success first.
void throw_protocol_error(int code) {
    switch (code) {
    case protocol::send_failed: throw protocol::send_error();
    case protocol::no_reply: throw protocol::receive_error();
    case protocol::bad_crc: throw protocol::bad_cmd_crc();
    case protocol::bad_format: throw protocol::bad_cmd_format();
    default: throw protocol::cmd_failed();
    }
}

// Returning by value keeps only the base error part; text and code survive, the derived type does
// not.
protocol::error make_protocol_error(int code) {
    switch (code) {
    case protocol::send_failed: return protocol::send_error();
    case protocol::no_reply: return protocol::receive_error();
    case protocol::bad_crc: return protocol::bad_cmd_crc();
    case protocol::bad_format: return protocol::bad_cmd_format();
    default: return protocol::cmd_failed();
    }
}
