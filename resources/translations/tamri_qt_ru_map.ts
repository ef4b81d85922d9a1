<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>map_dlg</name>
    <message>
        <source>Channels captions</source>
        <translation>Наименования каналов</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>Открыть</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Сохранить</translation>
    </message>
    <message>
        <source>Configuration</source>
        <translation>Конфигурация</translation>
    </message>
    <message>
        <source>Channel</source>
        <translation>Канал</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Наименование</translation>
    </message>
    <message>
        <source>Save the map as</source>
        <translation>Сохранить карту как</translation>
    </message>
    <message>
        <source>Channel alias map (*.cmp)</source>
        <translation>Карта алиасов каналов (*.cmp)</translation>
    </message>
    <message>
        <source>Open map file</source>
        <translation>Открыть файл карты</translation>
    </message>
    <message>
        <source>Open configuration file</source>
        <translation>Открыть файл конфигурации</translation>
    </message>
    <message>
        <source>ORVAN configuration (*.ocf300)</source>
        <translation>Конфигурации ОРВАН (*.ocf300)</translation>
    </message>
</context>
</TS>
