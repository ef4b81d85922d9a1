<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>main_window</name>
    <message>
        <source>Choose a filename to save under</source>
        <translation>Выберите имя файла</translation>
    </message>
    <message>
        <source>Creation of new database</source>
        <translation>Создание файла базы данных</translation>
    </message>
    <message>
        <source>Database opening...</source>
        <translation>Открытие базы данных...</translation>
    </message>
    <message>
        <source>Cannot open the database %1: %2</source>
        <translation>Не удалось открыть файл БД %1: %2</translation>
    </message>
    <message>
        <source>Clean data confirmation</source>
        <translation>Подтверждение очистки данных</translation>
    </message>
    <message>
        <source>Are you sure you want do remove selected device's events archieve?</source>
        <translation>Очистить данные архива событий выбранного устройства?</translation>
    </message>
    <message>
        <source>Are you sure you want do remove all trend's data of selected device?</source>
        <translation>Очистить данные всех трендов выбранного устройства?</translation>
    </message>
    <message>
        <source>Are you sure you want do remove data of '%1' trend?</source>
        <translation>Очистить данные тренда '%1' выбранного устройства?</translation>
    </message>
    <message>
        <source>Are you sure you want do remove all statistics data of selected device?</source>
        <translation>Очистить все данные хозучетной статистики выбранного устройства?</translation>
    </message>
    <message>
        <source>Are you sure you want do remove statistics data of '%1' channel?</source>
        <translation>Очистить данные хозучетной статистики '%1' выбранного устройства?</translation>
    </message>
    <message>
        <source>Device %1</source>
        <translation>Контроллер %1</translation>
    </message>
    <message>
        <source>Unknown</source>
        <translation>Неизвестный</translation>
    </message>
    <message>
        <source>Confirmation of device deletion</source>
        <translation>Подтверждение удаления устройства</translation>
    </message>
    <message>
        <source>Are you sure you want to delete the device '%1' from database?</source>
        <translation>Вы уверены, что хотите удалить устройство '%1' из базы данных?</translation>
    </message>
</context>
<context>
    <name>progress_dlg</name>
    <message>
        <source>Data communication</source>
        <translation>Обмен с контроллером</translation>
    </message>
    <message>
        <source>Phase</source>
        <translation>Фаза</translation>
    </message>
    <message>
        <source>Stage</source>
        <translation>Этап</translation>
    </message>
    <message>
        <source>Time</source>
        <translation>Время</translation>
    </message>
    <message>
        <source>Interrupt</source>
        <translation>Прервать</translation>
    </message>
</context>
<context>
    <name>device_prop_dialog</name>
    <message>
        <source>Device parameters</source>
        <translation>Параметры устройства</translation>
    </message>
    <message>
        <source>&amp;Name</source>
        <translation>&amp;Имя</translation>
    </message>
    <message>
        <source>&amp;Type</source>
        <translation>&amp;Тип</translation>
    </message>
    <message>
        <source>Unknown</source>
        <translation>Неизвестный</translation>
    </message>
</context>
<context>
    <name>trend_group_prop_dialog</name>
    <message>
        <source>Trends group parameters</source>
        <translation>Параметры группы трендов</translation>
    </message>
    <message>
        <source>Desription</source>
        <translation>Описание</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Наименование</translation>
    </message>
</context>
<context>
    <name>trend_prop_dialog</name>
    <message>
        <source>Trend parameters</source>
        <translation>Параметры тренда</translation>
    </message>
    <message>
        <source>Desription</source>
        <translation>Описание</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Наименование</translation>
    </message>
    <message>
        <source>Measure</source>
        <translation>Единица измерения</translation>
    </message>
    <message>
        <source>Channel</source>
        <translation>Канал</translation>
    </message>
    <message>
        <source>Low Scale</source>
        <translation>Нижний предел шкалы</translation>
    </message>
    <message>
        <source>High Scale</source>
        <translation>Верхний предел шкалы</translation>
    </message>
    <message>
        <source>Period</source>
        <translation>Дискретность опроса</translation>
    </message>
    <message>
        <source>Length</source>
        <translation>Длительность опроса</translation>
    </message>
    <message>
        <source>Sample</source>
        <translation>Регистрация</translation>
    </message>
</context>
</TS>
