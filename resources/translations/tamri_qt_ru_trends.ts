<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>trends_editor</name>
    <message>
        <source>Cannot read the trends of the device &quot;%1&quot; from the database %2: %3</source>
        <translation>Не удалось прочитать тренды устройства «%1» из файла БД %2: %3</translation>
    </message>
    <message>
        <source>Caption</source>
        <translation>Наименование</translation>
    </message>
    <message>
        <source>Color</source>
        <translation>Цвет</translation>
    </message>
    <message>
        <source>Scale</source>
        <translation>Шкала</translation>
    </message>
    <message>
        <source>Value</source>
        <translation>Значение</translation>
    </message>
    <message>
        <source>Measure</source>
        <translation>Единица измерения</translation>
    </message>
    <message>
        <source>Date</source>
        <translation>Дата</translation>
    </message>
    <message>
        <source>empty</source>
        <translation>пусто</translation>
    </message>
    <message>
        <source>Trend: %1
Channel: %2
Period: %3
Length: %4
Registration: %5</source>
        <translation>Тренд: %1
Кнал: %2
Период: %3
Длительность: %4
Регистрация: %5</translation>
    </message>
    <message>
        <source>Zoom in horizontally</source>
        <translation>Увеличить масштаб по горизонтали</translation>
    </message>
    <message>
        <source>Zoom in vertically</source>
        <translation>Увеличить масштаб по вертикали</translation>
    </message>
    <message>
        <source>Zoom out horizontally</source>
        <translation>Уменьшить масштаб по горизонтали</translation>
    </message>
    <message>
        <source>Zoom out vertically</source>
        <translation>Уменьшить масштаб по вертикали</translation>
    </message>
    <message>
        <source>Tool marker</source>
        <translation>Маркер</translation>
    </message>
    <message>
        <source>Tool zoom</source>
        <translation>Лупа</translation>
    </message>
    <message>
        <source>Tool hand</source>
        <translation>Рука</translation>
    </message>
    <message>
        <source>History back</source>
        <translation>Назад</translation>
    </message>
    <message>
        <source>History forward</source>
        <translation>Вперед</translation>
    </message>
    <message>
        <source>Scale by height</source>
        <translation>Масштаб по высоте</translation>
    </message>
    <message>
        <source>Scale by width</source>
        <translation>Масштаб по ширине</translation>
    </message>
    <message>
        <source>Scale on both sides</source>
        <translation>Масштаб по высоте и ширине</translation>
    </message>
    <message>
        <source>Set filter by time</source>
        <translation>Задать фильтрацию по времени</translation>
    </message>
    <message>
        <source>Reset filter by time</source>
        <translation>Сбросить фильтрацию по времени</translation>
    </message>
    <message>
        <source>Period to backward</source>
        <translation>Период назад</translation>
    </message>
    <message>
        <source>Period to forward</source>
        <translation>Период вперед</translation>
    </message>
    <message>
        <source>MIN</source>
        <translation>МИН</translation>
    </message>
    <message>
        <source>1H</source>
        <translation>1Ч</translation>
    </message>
    <message>
        <source>6H</source>
        <translation>6Ч</translation>
    </message>
    <message>
        <source>8H</source>
        <translation>8Ч</translation>
    </message>
    <message>
        <source>12H</source>
        <translation>12Ч</translation>
    </message>
    <message>
        <source>DAY</source>
        <translation>СУТ</translation>
    </message>
    <message>
        <source>Minimal period</source>
        <translation>Минимальный период</translation>
    </message>
    <message>
        <source>One hour period</source>
        <translation>За период - один час</translation>
    </message>
    <message>
        <source>Six hour period</source>
        <translation>За период - 6 часов</translation>
    </message>
    <message>
        <source>Eight hour period</source>
        <translation>За период - 8 часов</translation>
    </message>
    <message>
        <source>Twelve hour period</source>
        <translation>За период - 12 часов</translation>
    </message>
    <message>
        <source>Period per day</source>
        <translation>За суточный период</translation>
    </message>
    <message>
        <source>Filter time range</source>
        <translation>Диапазон фильтрации данных</translation>
    </message>
</context>
<context>
    <name>export_trend_dialog</name>
    <message>
        <source>&amp;Begin</source>
        <translation>&amp;Начало</translation>
    </message>
    <message>
        <source>&amp;End</source>
        <translation>&amp;Конец</translation>
    </message>
</context>
<context>
    <name>about_dlg</name>
    <message>
        <source>About</source>
        <translation>О программе</translation>
    </message>
    <message>
        <source>Icon</source>
        <translation>Иконка</translation>
    </message>
    <message>
        <source>ORVAN archive reader</source>
        <translation>Программа чтения архивов устройств серии ОРВАН</translation>
    </message>
    <message>
        <source>Version</source>
        <translation>Версия</translation>
    </message>
    <message>
        <source>Version %1</source>
        <translation>Версия %1</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body style="font-family:'MS Shell Dlg 2'; font-size:8pt;"&gt;&lt;p style="margin:0;"&gt;&amp;#169; Example Automation, 2009-2026&lt;/p&gt;&lt;p style="margin:0;"&gt;&lt;a href="https://www.orvan.example/"&gt;&lt;span style="text-decoration: underline; color:#0000ff;"&gt;www.orvan.example&lt;/span&gt;&lt;/a&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body style="font-family:'MS Shell Dlg 2'; font-size:8pt;"&gt;&lt;p style="margin:0;"&gt;&amp;#169; Пример Автоматика, 2009-2026&lt;/p&gt;&lt;p style="margin:0;"&gt;&lt;a href="https://www.orvan.example/"&gt;&lt;span style="text-decoration: underline; color:#0000ff;"&gt;www.orvan.example&lt;/span&gt;&lt;/a&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
</context>
</TS>
