<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>QApplication</name>
    <message>
        <source>Page %1/%2</source>
        <translation>Страница %1/%2</translation>
    </message>
</context>
<context>
    <name>main_window</name>
    <message>
        <source>Pages</source>
        <translation>Страницы</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>Preparing pages</source>
        <translation>Подготовка страниц</translation>
    </message>
    <message>
        <source>Interrupt</source>
        <translation>Прервать</translation>
    </message>
    <message>
        <source>Pages: %1</source>
        <translation>Страниц: %1</translation>
    </message>
    <message>
        <source>The events take %1 pages, too many for the preview. Print them?</source>
        <translation>Журнал событий займёт страниц: %1. Столько страниц не показывается в предварительном просмотре. Напечатать их?</translation>
    </message>
    <message>
        <source>Save the events to file</source>
        <translation>Сохранить как</translation>
    </message>
    <message>
        <source> events archive</source>
        <translation> архив событий</translation>
    </message>
    <message>
        <source>Save the statistics to file</source>
        <translation>Сохранение хозучета в файл</translation>
    </message>
    <message>
        <source> statistics </source>
        <translation> хозучетная статиститка </translation>
    </message>
    <message>
        <source>Save trends data to file</source>
        <translation>Сохранение данных трендов в файл</translation>
    </message>
    <message>
        <source>trend</source>
        <translation>тренд</translation>
    </message>
    <message>
        <source>trends</source>
        <translation>тренды</translation>
    </message>
    <message>
        <source>Export time range</source>
        <translation>Диапазон экспорта данных</translation>
    </message>
    <message>
        <source>Export</source>
        <translation>Экспорт</translation>
    </message>
    <message>
        <source>Cannot write the file %1: %2</source>
        <translation>Не удалось записать файл %1: %2</translation>
    </message>
    <message>
        <source>The statistics view shows no page: nothing was written.</source>
        <translation>Страница хозучета не показана: файл не записан.</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>Справка</translation>
    </message>
    <message>
        <source>The help file %1 is missing.</source>
        <translation>Файл справки %1 не найден.</translation>
    </message>
</context>
<context>
    <name>trends_editor</name>
    <message>
        <source>Date,Time</source>
        <translation>Дата,Время</translation>
    </message>
    <message>
        <source>Exporting</source>
        <translation>Экспортировано</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>Exporting to CSV file</source>
        <translation>Экспорт в CSV файл</translation>
    </message>
    <message>
        <source>Chart</source>
        <translation>График</translation>
    </message>
    <message>
        <source>Legend</source>
        <translation>Легенда</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Имя</translation>
    </message>
</context>
<context>
    <name>print_preview</name>
    <message>
        <source>Print</source>
        <translation>Печать</translation>
    </message>
    <message>
        <source>Printing was stopped: the file %1 is not written.</source>
        <translation>Печать прервана: файл %1 не записан.</translation>
    </message>
</context>
</TS>
