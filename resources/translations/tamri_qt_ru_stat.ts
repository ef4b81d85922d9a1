<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>stat_editor</name>
    <message>
        <source>Cannot read the statistics of the device &quot;%1&quot; from the database %2: %3</source>
        <translation>Не удалось прочитать хозучет устройства «%1» из файла БД %2: %3</translation>
    </message>
    <message>
        <source>The statistics page for %1 was not read: %2</source>
        <translation>Страница хозучета за %1 не прочитана: %2</translation>
    </message>
    <message>
        <source>&amp;Backward</source>
        <translation>&amp;Назад</translation>
    </message>
    <message>
        <source>Backward</source>
        <translation>Назад</translation>
    </message>
    <message>
        <source>&amp;Forward</source>
        <translation>&amp;Вперед</translation>
    </message>
    <message>
        <source>Forward</source>
        <translation>Вперед</translation>
    </message>
    <message>
        <source>&amp;Day</source>
        <translation>&amp;День</translation>
    </message>
    <message>
        <source>Daily statistics</source>
        <translation>Суточная статистика</translation>
    </message>
    <message>
        <source>&amp;Month</source>
        <translation>&amp;Месяц</translation>
    </message>
    <message>
        <source>Month statistics</source>
        <translation>Статистика за месяц</translation>
    </message>
    <message>
        <source>&amp;Year</source>
        <translation>&amp;Год</translation>
    </message>
    <message>
        <source>Year statistics</source>
        <translation>Статистика за год</translation>
    </message>
    <message>
        <source>&amp;Previous date</source>
        <translation>&amp;Предыдущая дата</translation>
    </message>
    <message>
        <source>Previous date</source>
        <translation>Предыдущая дата</translation>
    </message>
    <message>
        <source>&amp;Next date</source>
        <translation>&amp;Следующая дата</translation>
    </message>
    <message>
        <source>Next date</source>
        <translation>Следующая дата</translation>
    </message>
    <message>
        <source>&amp;Don&apos;t round exponential form</source>
        <translation>&amp;Не округлять значения в экпоненциальной форме</translation>
    </message>
    <message>
        <source>Don&apos;t round values in exponential form</source>
        <translation>Не округлять значения в экпоненциальной форме</translation>
    </message>
    <message>
        <source>Statistics</source>
        <translation>Хозучетная статистика</translation>
    </message>
    <message>
        <source>Select channel to view staticsic</source>
        <translation>Выберите канал для просмотра хозучетной статистики</translation>
    </message>
    <message>
        <source>An error occurred</source>
        <translation>Ошибка</translation>
    </message>
</context>
</TS>
