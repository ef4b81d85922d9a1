<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>QApplication</name>
    <message>
        <source>An error occurred</source>
        <translation>Ошибка</translation>
    </message>
    <message>
        <source>Number</source>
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
    <message>
        <source>Archive events</source>
        <translation>Архив событий</translation>
    </message>
    <message>
        <source>Events archive</source>
        <translation>Архив событий</translation>
    </message>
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
    <name>application</name>
    <message>
        <source>An error occurred</source>
        <translation>Ошибка</translation>
    </message>
    <message>
        <source>An unexpected error occurred</source>
        <translation>Непредвиденная ошибка</translation>
    </message>
    <message>
        <source>Uknown exception.</source>
        <translation>Неизвестное исключение</translation>
    </message>
</context>
<context>
    <name>database</name>
    <message>
        <source>DB migration</source>
        <translation>Обновление формата БД</translation>
    </message>
</context>
<context>
    <name>main_window</name>
    <message>
        <source>&amp;New...</source>
        <translation>Создать...</translation>
    </message>
    <message>
        <source>Create a new database</source>
        <translation>
Создать новую базу данных</translation>
    </message>
    <message>
        <source>&amp;Open...</source>
        <translation>&amp;Открыть...</translation>
    </message>
    <message>
        <source>Open database</source>
        <translation>Открыть базу данных</translation>
    </message>
    <message>
        <source>&amp;Close</source>
        <translation>&amp;Закрыть</translation>
    </message>
    <message>
        <source>Close database</source>
        <translation>Закрыть базу</translation>
    </message>
    <message>
        <source>&amp;Quit</source>
        <translation>В&amp;ыход</translation>
    </message>
    <message>
        <source>Quit the application</source>
        <translation>Завершить работу с программой</translation>
    </message>
    <message>
        <source>&amp;New device...</source>
        <translation>&amp;Добавить...</translation>
    </message>
    <message>
        <source>Create new device in database</source>
        <translation>Добавить новое устройство в базу</translation>
    </message>
    <message>
        <source>Create new device</source>
        <translation>Добавить устройство</translation>
    </message>
    <message>
        <source>&amp;Remove device</source>
        <translation>&amp;Удалить</translation>
    </message>
    <message>
        <source>Remove device from database</source>
        <translation>Удалить устройство из базы данных</translation>
    </message>
    <message>
        <source>Remove device</source>
        <translation>Удалить устройство</translation>
    </message>
    <message>
        <source>&amp;Read data...</source>
        <translation>&amp;Извлечь данные...</translation>
    </message>
    <message>
        <source>Read configuration from device</source>
        <translation>Извлечь данные из устройства</translation>
    </message>
    <message>
        <source>&amp;Print...</source>
        <translation>&amp;Печать...</translation>
    </message>
    <message>
        <source>Print</source>
        <translation>Печать</translation>
    </message>
    <message>
        <source>&amp;Properties...</source>
        <translation>&amp;Свойства...</translation>
    </message>
    <message>
        <source>Properties</source>
        <translation>Свойства</translation>
    </message>
    <message>
        <source>&amp;Clean data</source>
        <translation>&amp;Очистить данные</translation>
    </message>
    <message>
        <source>Clean data from database</source>
        <translation>Очистить данныные из базы</translation>
    </message>
    <message>
        <source>&amp;Export...</source>
        <translation>&amp;Экспорт...</translation>
    </message>
    <message>
        <source>Export data</source>
        <translation>Экспорт данных</translation>
    </message>
    <message>
        <source>Help &amp;content...</source>
        <translation>Вызвать &amp;справку...</translation>
    </message>
    <message>
        <source>Show the application's help</source>
        <translation>Показать справку приложения</translation>
    </message>
    <message>
        <source>&amp;About...</source>
        <translation>О &amp;Программе...</translation>
    </message>
    <message>
        <source>Show the application's About box</source>
        <translation>Показать информацию о программе, версии и авторских правах</translation>
    </message>
    <message>
        <source>About &amp;Qt...</source>
        <translation>О библиотеке &amp;Qt...</translation>
    </message>
    <message>
        <source>Show the Qt library's About box</source>
        <translation>Показать информацию о библиотеке Qt</translation>
    </message>
    <message>
        <source>&amp;Database</source>
        <translation>&amp;База данных</translation>
    </message>
    <message>
        <source>&amp;Recent database</source>
        <translation>Недавние базы</translation>
    </message>
    <message>
        <source>&amp;Device</source>
        <translation>&amp;Устройство</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>&amp;Справка</translation>
    </message>
    <message>
        <source>Standard</source>
        <translation>Стандартная</translation>
    </message>
    <message>
        <source>Project</source>
        <translation>Проект</translation>
    </message>
    <message>
        <source>%1 - ORVAN archieve reader</source>
        <translation>%1 - Программа чтения архивов устройств серии ОРВАН</translation>
    </message>
    <message>
        <source>Orvan archieve reader files (*%1)</source>
        <translation>Файл архива (*%1)</translation>
    </message>
    <message>
        <source>Data files (*%1)</source>
        <translation>Файлы конфигурации для FLASH (*%1)</translation>
    </message>
    <message>
        <source>An error occurred</source>
        <translation>Ошибка</translation>
    </message>
    <message>
        <source>An unexpected error occurred</source>
        <translation>Непредвиденная ошибка</translation>
    </message>
    <message>
        <source>Uknown exception.</source>
        <translation>Неизвестное исключение</translation>
    </message>
</context>
<context>
    <name>progress_dlg</name>
    <message>
        <source>Iterrupt operation</source>
        <translation>Операция прервана пользователем</translation>
    </message>
</context>
<context>
    <name>statistics</name>
    <message>
        <source>Statistics</source>
        <translation>Хозучетная статистика</translation>
    </message>
</context>
<context>
    <name>trends</name>
    <message>
        <source>Trends</source>
        <translation>Тренды</translation>
    </message>
</context>
</TS>
