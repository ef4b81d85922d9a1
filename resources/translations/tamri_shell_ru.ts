<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>QApplication</name>
    <message>
        <source>period
	was &quot;%1&quot;
	become &quot;%2&quot;</source>
        <translation>период
	был &quot;%1&quot;
	стал &quot;%2&quot;</translation>
    </message>
    <message>
        <source>data registration
	was &quot;%1&quot;
	become &quot;%2&quot;</source>
        <translation>регистрация данных
	было &quot;%1&quot;
	стало &quot;%2&quot;</translation>
    </message>
    <message>
        <source>trend type
	was &quot;%1&quot;
	become &quot;%2&quot;</source>
        <translation>тип тренда
	было &quot;%1&quot;
	стало &quot;%2&quot;</translation>
    </message>
    <message>
        <source>lower scale limit
	was &quot;%1&quot;
	become &quot;%2&quot;</source>
        <translation>нижний предел шкалы
	был &quot;%1&quot;
	стал &quot;%2&quot;</translation>
    </message>
    <message>
        <source>higher scale limit
	was &quot;%1&quot;
	become &quot;%2&quot;</source>
        <translation>верхний предел шкалы
	был &quot;%1&quot;
	стал &quot;%2&quot;</translation>
    </message>
    <message>
        <source>analog</source>
        <translation>аналоговый</translation>
    </message>
    <message>
        <source>discrete</source>
        <translation>дискретный</translation>
    </message>
</context>
<context>
    <name>exception</name>
    <message>
        <source>An error occurred: </source>
        <translation>Ошибка: </translation>
    </message>
</context>
<context>
    <name>main</name>
    <message>
        <source>ORVAN Archive reader console mode</source>
        <translation>Консольный режим чтения данных</translation>
    </message>
    <message>
        <source>Show console.</source>
        <translation>Отображать окно консоли.</translation>
    </message>
    <message>
        <source>Program executing mode [read|export].</source>
        <translation>Режим извлечения данных  [read|export].</translation>
    </message>
    <message>
        <source>Data type to read or export [events|trends|stats].</source>
        <translation>Выбор данных для извлечения или экспорта [events|trends|stats].</translation>
    </message>
    <message>
        <source>IP address of TCP host.</source>
        <translation>IP-адрес устройства.</translation>
    </message>
    <message>
        <source>Serial port name (COM1|COM2|...; default: COM1 ).</source>
        <translation>Последовательный порт (COM1|COM2|...; default: COM1 ).</translation>
    </message>
    <message>
        <source>Device address (1|2|...|0; default: 0 - means broadcast exchange).</source>
        <translation>Адрес устройства (1|2|...|0; по умолчанию: 0 - т. е. широковещательный обмен).</translation>
    </message>
    <message>
        <source>Path to database file(must be specified if mode=&apos;read&apos;).</source>
        <translation>Путь к файлу базы данных.</translation>
    </message>
    <message>
        <source>Device name in base for reading, default creating new device.</source>
        <translation>Имя устройства в базе, в которое будет производиться чтение (по умолчаию создается новое устройство).</translation>
    </message>
    <message>
        <source>Export format [xlsx|xml|html] at &apos;stat&apos; mode, [csv|xml|html] at &apos;events&apos; mode .</source>
        <translation>Формат экспорта [xlsx|xml|html] для хозучета, [csv|xml|html] для архива событий .</translation>
    </message>
    <message>
        <source>File full path to export data in xlsx format.</source>
        <translation>Путь к файлу для экспорта в файл.</translation>
    </message>
    <message>
        <source>Directory path to export data for all formats except xlsx.</source>
        <translation>Путь к директории для экспорта данных.</translation>
    </message>
    <message>
        <source>Date and period of the statiscics exporting in format &apos;dd.mm.yyyy?[d|m|y]&apos; (default: last day).</source>
        <translation>Дата и период извлекаемых данных хозучетной статистики в формате &apos;dd.mm.yyyy?[d|m|y]&apos; (по умолчанию : за предыдущий день).</translation>
    </message>
    <message>
        <source>Template of the exported channel search parameter, this can be both part of the name and description of the channel, e.g. the channel &apos;P02 - secnd calc&apos;, can be exported with param=&apos;secnd&apos; or param=&apos;P02&apos; or param=&apos;secnd calc&apos; or param=&apos;02&apos; etc (default: all parameters are exported).</source>
        <translation>Шаблон поиска канала экспорта хозучетных данных. Это может быть как часть имени так и часть описания. Например, хозучетный канал с именем и описанием &apos;P02 - второй расчет.&apos; может быть экспортирован шаблоном param=&apos;P02&apos; или param=&apos;02&apos;, или param=&apos;второй&apos;, или param=&apos;второй расчет.&apos; (по умолчанию экспортируются все каналы).</translation>
    </message>
    <message>
        <source>Uses the Ethernet interface instead  of default the RS-485.</source>
        <translation>Использование интерфейса Ethernet вместо RS-485 (по умолчанию RS-485).</translation>
    </message>
    <message>
        <source>Path to database file(must be specified if mode=&apos;base&apos;).</source>
        <translation>Путь к базе данных.</translation>
    </message>
    <message>
        <source>Full path to export file for xlsx format and directory path for xml and html format.</source>
        <translation>Путь для экспорта данных, для формата xlsx полный путь, а для форматов [xml | html] путь к директории.</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Ошибка</translation>
    </message>
    <message>
        <source>Invalid mode</source>
        <translation>Невалидный режим</translation>
    </message>
    <message>
        <source>Path to the database file contains fobidden simbols</source>
        <translation>Путь к файлу базы данных содержит запрещенную последовательность символов</translation>
    </message>
    <message>
        <source>Database file must have .tdb extention</source>
        <translation>Файл базы данных должен иметь расширение .tdb</translation>
    </message>
    <message>
        <source>Invalid path to the database file</source>
        <translation>Невалидный путь к файлу базы данных</translation>
    </message>
    <message>
        <source>Specify path to the database file</source>
        <translation>Необходимо задать путь к файлу базы данных</translation>
    </message>
    <message>
        <source>Unknown export format, use [xlsx|xml|html|csv]</source>
        <translation>Неизвестный формат экспорта, используйте  [xlsx|xml|html|csv]</translation>
    </message>
    <message>
        <source>Use only one output-&lt;file|dir&gt; key</source>
        <translation>Нельзя задавать оба ключа output-&lt;file|dir&gt; одновременно</translation>
    </message>
    <message>
        <source>Output file name is empty</source>
        <translation>Имя фала экспорта не должно быть пустым</translation>
    </message>
    <message>
        <source>Export output-&lt;file|dir&gt; path contains fobidden simbols</source>
        <translation>Ключ output-&lt;file|dir&gt; содержит невалидные символы или последовательность символов</translation>
    </message>
    <message>
        <source>Invalid date (correct date format dd.mm.yyyy)</source>
        <translation>Невалидная дата (дата задается в формате дд.мм.гггг)</translation>
    </message>
    <message>
        <source>IP address is empty</source>
        <translation>Не задан IP-адрес устройства</translation>
    </message>
</context>
<context>
    <name>main_core</name>
    <message>
        <source>January</source>
        <translation>Января</translation>
    </message>
    <message>
        <source>February</source>
        <translation>Февраля</translation>
    </message>
    <message>
        <source>March</source>
        <translation>Марта</translation>
    </message>
    <message>
        <source>April</source>
        <translation>Апреля</translation>
    </message>
    <message>
        <source>May</source>
        <translation>Мая</translation>
    </message>
    <message>
        <source>June</source>
        <translation>Июня</translation>
    </message>
    <message>
        <source>July</source>
        <translation>Июля</translation>
    </message>
    <message>
        <source>August</source>
        <translation>Августа</translation>
    </message>
    <message>
        <source>September</source>
        <translation>Сентебря</translation>
    </message>
    <message>
        <source>October</source>
        <translation>Октября</translation>
    </message>
    <message>
        <source>November</source>
        <translation>Ноября</translation>
    </message>
    <message>
        <source>December</source>
        <translation>Декабря</translation>
    </message>
    <message>
        <source>Shift</source>
        <translation>Смена</translation>
    </message>
    <message>
        <source>Decade</source>
        <translation>Декада</translation>
    </message>
    <message>
        <source>Month</source>
        <translation>Месяц</translation>
    </message>
    <message>
        <source>Quarter</source>
        <translation>Квартал</translation>
    </message>
    <message>
        <source>Minimum</source>
        <translation>Минимум</translation>
    </message>
    <message>
        <source>Maximum</source>
        <translation>Максимум</translation>
    </message>
    <message>
        <source>Total</source>
        <translation>Итого</translation>
    </message>
    <message>
        <source>Confidence</source>
        <translation>Достоверность</translation>
    </message>
    <message>
        <source>Statistics</source>
        <translation>Хозучетная статистика</translation>
    </message>
    <message>
        <source>for</source>
        <translation>за</translation>
    </message>
    <message>
        <source>aggregate</source>
        <translation>суммарный</translation>
    </message>
    <message>
        <source>average</source>
        <translation>средний</translation>
    </message>
    <message>
        <source>increasing</source>
        <translation>нарастающий</translation>
    </message>
</context>
</TS>
