<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>events_model</name>
    <message>
        <source>Num</source>
        <translation>Номер</translation>
    </message>
    <message>
        <source>Date</source>
        <translation>Дата</translation>
    </message>
    <message>
        <source>Time</source>
        <translation>Время</translation>
    </message>
    <message>
        <source>Event</source>
        <translation>Событие</translation>
    </message>
</context>
<context>
    <name>event_log_editor</name>
    <message>
        <source>Cannot read the events of the device &quot;%1&quot; from the database %2: %3</source>
        <translation>Не удалось прочитать события устройства «%1» из файла БД %2: %3</translation>
    </message>
    <message>
        <source>Reading the events of the device &quot;%1&quot;...</source>
        <translation>Чтение событий устройства «%1»…</translation>
    </message>
    <message>
        <source>Interrupt</source>
        <translation>Прервать</translation>
    </message>
    <message>
        <source>Form</source>
        <translation>Форма</translation>
    </message>
    <message>
        <source>All Events</source>
        <translation>Все события</translation>
    </message>
    <message>
        <source>System Events</source>
        <translation>Системные события</translation>
    </message>
    <message>
        <source>System</source>
        <translation>Системные</translation>
    </message>
    <message>
        <source>Set filtering by event type</source>
        <translation>Задать фильтрацию по типу событий</translation>
    </message>
    <message>
        <source>### Filter events ###</source>
        <translation>### Фильтр событий ###</translation>
    </message>
</context>
</TS>
