<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>read_device_dlg</name>
    <message>
        <source>Extract</source>
        <translation>Извлечь</translation>
    </message>
</context>
<context>
    <name>read_dialog</name>
    <message>
        <source>Exchange parameters</source>
        <translation>Параметры обмена</translation>
    </message>
</context>
<context>
    <name>exch_param_page</name>
    <message>
        <source>Exchange with contoller parameters</source>
        <translation>Параметры обмена с контроллером</translation>
    </message>
    <message>
        <source>Setting exchange with controller parameters.</source>
        <translation>Установка параметров обмена с контроллером.</translation>
    </message>
    <message>
        <source>&lt;none&gt;</source>
        <translation>&lt;нет&gt;</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>Открыть</translation>
    </message>
    <message>
        <source>Data files (eepr*%1)</source>
        <translation>Файл данных (eepr*%1)</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Ошибка</translation>
    </message>
    <message>
        <source>Wrong token %1 in IP address %2.
Should be in a range [0..255]</source>
        <translation>Недопустимая часть %1 в IP-адресе %2.
Должно быть в диапазоне [0..255]</translation>
    </message>
    <message>
        <source>Incomplete IP address %1.
Should be four numbers in a range [0..255] separated by dots</source>
        <translation>Неполный IP-адрес %1.
Должно быть четыре числа в диапазоне [0..255], разделённых точками</translation>
    </message>
    <message>
        <source>Set the IP address of the device</source>
        <translation>Укажите IP-адрес устройства</translation>
    </message>
    <message>
        <source>Set the path to the data source</source>
        <translation>Укажите путь к источнику данных</translation>
    </message>
    <message>
        <source>Data source is not exist</source>
        <translation>Источник данных не существует</translation>
    </message>
    <message>
        <source>Select COM-port</source>
        <translation>Выберите COM-порт</translation>
    </message>
</context>
<context>
    <name>exch_params_page</name>
    <message>
        <source>Exchange parameters</source>
        <translation>Параметры обмена</translation>
    </message>
    <message>
        <source>Data source</source>
        <translation>Источник данных</translation>
    </message>
    <message>
        <source>Interface</source>
        <translation>Интерфейс</translation>
    </message>
    <message>
        <source>File</source>
        <translation>Файл</translation>
    </message>
    <message>
        <source>File path</source>
        <translation>Путь к файлу</translation>
    </message>
    <message>
        <source>...</source>
        <translation>...</translation>
    </message>
    <message>
        <source>&amp;RS-485</source>
        <translation>&amp;RS-485</translation>
    </message>
    <message>
        <source>&amp;Ethernet</source>
        <translation>&amp;Ethernet</translation>
    </message>
    <message>
        <source>Interface settings</source>
        <translation>Настройки интерфейса</translation>
    </message>
    <message>
        <source>&amp;TCP/IP Address</source>
        <translation>TCP/IP &amp;адрес</translation>
    </message>
    <message>
        <source>&amp;Port</source>
        <translation>&amp;Последовательный порт</translation>
    </message>
    <message>
        <source>&amp;Use network address</source>
        <translation>&amp;Использовать сетевой адрес</translation>
    </message>
    <message>
        <source>Timeout, ms</source>
        <translation>Таймаут, мс</translation>
    </message>
</context>
<context>
    <name>read_device_page</name>
    <message>
        <source>Extract data </source>
        <translation>Извлечение данных </translation>
    </message>
    <message>
        <source>Select data to retrieve from controller</source>
        <translation>Выбор данных для извлечения из контроллера</translation>
    </message>
    <message>
        <source>What will be read from the controller.</source>
        <translation>Что будет прочитано из контроллера.</translation>
    </message>
    <message>
        <source>Event archive</source>
        <translation>Архив событий</translation>
    </message>
    <message>
        <source>Trends</source>
        <translation>Тренды</translation>
    </message>
    <message>
        <source>Selectively...</source>
        <translation>Выбрать тренды...</translation>
    </message>
    <message>
        <source>Change map...</source>
        <translation>Изменить карту...</translation>
    </message>
    <message>
        <source>Statistics</source>
        <translation>Хозучетная статистика</translation>
    </message>
    <message>
        <source>Repeat reading on errors</source>
        <translation>Повторять чтение при ошибках</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Имя</translation>
    </message>
    <message>
        <source>Begin</source>
        <translation>Начало</translation>
    </message>
    <message>
        <source>End</source>
        <translation>Конец</translation>
    </message>
    <message>
        <source>An error occurred</source>
        <translation>Ошибка</translation>
    </message>
</context>
<context>
    <name>main_window</name>
    <message>
        <source>Configuration reading</source>
        <translation>Чтение конфигурации</translation>
    </message>
    <message>
        <source>Events reading</source>
        <translation>Чтение событий</translation>
    </message>
    <message>
        <source>System events reading</source>
        <translation>Чтение системных событий</translation>
    </message>
    <message>
        <source>Trends information reading</source>
        <translation>Чтение информации о трендах</translation>
    </message>
    <message>
        <source>Trends data reading</source>
        <translation>Чтение данных трендов</translation>
    </message>
    <message>
        <source>Statistic data reading</source>
        <translation>Чтение хозучетной статистики</translation>
    </message>
    <message>
        <source>Device connection error:</source>
        <translation>Ошибка связи с устройством</translation>
    </message>
</context>
<context>
    <name>QApplication</name>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>Repeat</source>
        <translation>Повторить</translation>
    </message>
    <message>
        <source>Repeat always</source>
        <translation>Повторять всегда</translation>
    </message>
    <message>
        <source>The trend %1 is different from saved in database: %2

Do replace it in database?</source>
        <translation>Тренд %1 отличается от того, что в базе: %2

Заменить существующий?</translation>
    </message>
    <message>
        <source>Confirmation of trend replace</source>
        <translation>Подтверждение замены тренда</translation>
    </message>
</context>
<context>
    <name>colors_conflict_dlg</name>
    <message>
        <source>Selecting color of the trend display</source>
        <translation>Выбор цвета отображения тренда</translation>
    </message>
    <message>
        <source>Keep saved colors</source>
        <translation>Оставить текущие цвета</translation>
    </message>
    <message>
        <source>Use device colors</source>
        <translation>Использовать цвета из устройства</translation>
    </message>
    <message>
        <source>Apply</source>
        <translation>Применить</translation>
    </message>
    <message>
        <source>Group / Trend</source>
        <translation>Группа / Тренд</translation>
    </message>
    <message>
        <source>Color in base</source>
        <translation>Текущий цвет</translation>
    </message>
    <message>
        <source>Color in device</source>
        <translation>Цвет в устройстве</translation>
    </message>
</context>
</TS>
