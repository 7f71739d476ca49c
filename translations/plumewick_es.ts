<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="es_ES">
<context>
    <name>DiskChangeQuestion</name>
    <message>
        <source>Plumewick</source>
        <translation>Plumewick</translation>
    </message>
    <message>
        <source>The file has changed on disk since it was opened.</source>
        <translation>El archivo ha cambiado en el disco desde que se abrió.</translation>
    </message>
    <message>
        <source>Overwrite</source>
        <translation>Sobrescribir</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
</context>
<context>
    <name>SaveChangesPrompt</name>
    <message>
        <source>Plumewick</source>
        <translation>Plumewick</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Guardar</translation>
    </message>
    <message>
        <source>Don&apos;t Save</source>
        <translation>No guardar</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
    <message>
        <source>Unlock to save</source>
        <translation>Desbloquear para guardar</translation>
    </message>
</context>
<context>
    <name>plumewick::AboutView</name>
    <message>
        <source>Plumewick</source>
        <translation>Plumewick</translation>
    </message>
    <message>
        <source>Version %1</source>
        <translation>Versión %1</translation>
    </message>
    <message>
        <source>N/A</source>
        <translation>N/D</translation>
    </message>
    <message>
        <source>Copyright © 2026 The Plumewick authors.
Free software under the Apache License 2.0.</source>
        <translation>Copyright © 2026 Los autores de Plumewick.
Software libre bajo la Licencia Apache 2.0.</translation>
    </message>
</context>
<context>
    <name>plumewick::AppDelegate</name>
    <message>
        <source>Save changes to the document before opening another document?</source>
        <translation>¿Guardar los cambios del documento antes de abrir otro documento?</translation>
    </message>
    <message>
        <source>Save changes to the document before closing?</source>
        <translation>¿Guardar los cambios del documento antes de cerrar?</translation>
    </message>
    <message>
        <source>Open without saving</source>
        <translation>Abrir sin guardar</translation>
    </message>
    <message>
        <source>Quit without saving</source>
        <translation>Salir sin guardar</translation>
    </message>
    <message>
        <source>Save changes to the document before creating a new document?</source>
        <translation>¿Guardar los cambios del documento antes de crear un documento nuevo?</translation>
    </message>
    <message>
        <source>Create without saving</source>
        <translation>Crear sin guardar</translation>
    </message>
</context>
<context>
    <name>plumewick::AppState</name>
    <message>
        <source>Plumewick</source>
        <translation>Plumewick</translation>
    </message>
    <message>
        <source>Incorrect password or corrupted file</source>
        <translation>Contraseña incorrecta o archivo dañado</translation>
    </message>
    <message>
        <source>Plumewick.etxt</source>
        <translation>Plumewick.etxt</translation>
    </message>
    <message>
        <source>Failed to save encrypted file</source>
        <translation>No se ha podido guardar el archivo cifrado</translation>
    </message>
    <message>
        <source>The file is too large to open</source>
        <translation>El archivo es demasiado grande para abrirlo</translation>
    </message>
</context>
<context>
    <name>plumewick::ContentView</name>
    <message>
        <source>Plumewick</source>
        <translation>Plumewick</translation>
    </message>
    <message>
        <source>Enter the current password</source>
        <translation>Introduzca la contraseña actual</translation>
    </message>
    <message>
        <source>Set a new password</source>
        <translation>Establezca una contraseña nueva</translation>
    </message>
</context>
<context>
    <name>plumewick::DBusSessionMonitor</name>
    <message>
        <source>Lock the open document</source>
        <translation>Bloquear el documento abierto</translation>
    </message>
</context>
<context>
    <name>plumewick::FindBar</name>
    <message>
        <source>Find</source>
        <translation>Buscar</translation>
    </message>
    <message>
        <source>%1 of %2</source>
        <translation>%1 de %2</translation>
    </message>
    <message>
        <source>Find Previous</source>
        <translation>Buscar anterior</translation>
    </message>
    <message>
        <source>Find Next</source>
        <translation>Buscar siguiente</translation>
    </message>
    <message>
        <source>Match case</source>
        <translation>Coincidir mayúsculas y minúsculas</translation>
    </message>
    <message>
        <source>Whole words</source>
        <translation>Palabras completas</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Cerrar</translation>
    </message>
    <message>
        <source>Replace</source>
        <translation>Reemplazar</translation>
    </message>
    <message>
        <source>Replace All</source>
        <translation>Reemplazar todo</translation>
    </message>
    <message>
        <source>No results</source>
        <translation>Sin resultados</translation>
    </message>
    <message>
        <source>Searching…</source>
        <translation>Buscando…</translation>
    </message>
    <message>
        <source>1 match</source>
        <translation>1 coincidencia</translation>
    </message>
    <message>
        <source>%1 matches</source>
        <translation>%1 coincidencias</translation>
    </message>
    <message>
        <source>The rendered document cannot be changed</source>
        <translation>El documento mostrado no se puede modificar</translation>
    </message>
</context>
<context>
    <name>plumewick::LockSheetView</name>
    <message>
        <source>Locked</source>
        <translation>Bloqueado</translation>
    </message>
    <message>
        <source>Enter Password</source>
        <translation>Introduzca la contraseña</translation>
    </message>
    <message>
        <source>Unlock</source>
        <translation>Desbloquear</translation>
    </message>
    <message>
        <source>Incorrect password</source>
        <translation>Contraseña incorrecta</translation>
    </message>
</context>
<context>
    <name>plumewick::MainMenu</name>
    <message>
        <source>Plumewick</source>
        <translation>Plumewick</translation>
    </message>
    <message>
        <source>File</source>
        <translation>Archivo</translation>
    </message>
    <message>
        <source>Edit</source>
        <translation>Editar</translation>
    </message>
    <message>
        <source>Mode</source>
        <translation>Modo</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>Ayuda</translation>
    </message>
    <message>
        <source>About Plumewick</source>
        <translation>Acerca de Plumewick</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>Salir</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>Abrir</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Guardar</translation>
    </message>
    <message>
        <source>Undo</source>
        <translation>Deshacer</translation>
    </message>
    <message>
        <source>Redo</source>
        <translation>Rehacer</translation>
    </message>
    <message>
        <source>Copy</source>
        <translation>Copiar</translation>
    </message>
    <message>
        <source>Paste</source>
        <translation>Pegar</translation>
    </message>
    <message>
        <source>Select All</source>
        <translation>Seleccionar todo</translation>
    </message>
    <message>
        <source>Markdown Mode</source>
        <translation>Modo Markdown</translation>
    </message>
    <message>
        <source>Plumewick Help</source>
        <translation>Ayuda de Plumewick</translation>
    </message>
    <message>
        <source>Edit Mode</source>
        <translation>Modo de edición</translation>
    </message>
    <message>
        <source>Cut</source>
        <translation>Cortar</translation>
    </message>
    <message>
        <source>New</source>
        <translation>Nuevo</translation>
    </message>
    <message>
        <source>Save As…</source>
        <translation>Guardar como…</translation>
    </message>
    <message>
        <source>Change Password…</source>
        <translation>Cambiar contraseña…</translation>
    </message>
    <message>
        <source>Find…</source>
        <translation>Buscar…</translation>
    </message>
    <message>
        <source>Find Next</source>
        <translation>Buscar siguiente</translation>
    </message>
    <message>
        <source>Find Previous</source>
        <translation>Buscar anterior</translation>
    </message>
    <message>
        <source>Replace…</source>
        <translation>Reemplazar…</translation>
    </message>
    <message>
        <source>Zoom In</source>
        <translation>Ampliar</translation>
    </message>
    <message>
        <source>Zoom Out</source>
        <translation>Reducir</translation>
    </message>
    <message>
        <source>Lock</source>
        <translation>Bloquear</translation>
    </message>
    <message>
        <source>Actual Size</source>
        <translation>Tamaño real</translation>
    </message>
</context>
<context>
    <name>plumewick::MainWindowController</name>
    <message>
        <source>Plumewick</source>
        <translation>Plumewick</translation>
    </message>
    <message>
        <source>Save changes to the document before closing?</source>
        <translation>¿Guardar los cambios del documento antes de cerrar?</translation>
    </message>
    <message>
        <source>Close without saving</source>
        <translation>Cerrar sin guardar</translation>
    </message>
</context>
<context>
    <name>plumewick::PasswordPromptView</name>
    <message>
        <source>Enter Password</source>
        <translation>Introduzca la contraseña</translation>
    </message>
    <message>
        <source>Repeat Password</source>
        <translation>Repita la contraseña</translation>
    </message>
    <message>
        <source>Confirm</source>
        <translation>Confirmar</translation>
    </message>
    <message>
        <source>Set a password</source>
        <translation>Establezca una contraseña</translation>
    </message>
    <message>
        <source>Enter password</source>
        <translation>Introduzca la contraseña</translation>
    </message>
    <message>
        <source>Estimated for someone who has the file and tries ten billion passwords a second, which its password check (one fast SHA-256) allows. Several random words make a password that holds.</source>
        <translation>Estimado para alguien que tenga el archivo y pruebe diez mil millones de contraseñas por segundo, algo que permite su comprobación de la contraseña (un único SHA-256, rápido). Varias palabras al azar forman una contraseña que resiste.</translation>
    </message>
    <message>
        <source>Caps Lock is on</source>
        <translation>Bloq Mayús está activado</translation>
    </message>
    <message>
        <source>Hide password</source>
        <translation>Ocultar la contraseña</translation>
    </message>
    <message>
        <source>Show password</source>
        <translation>Mostrar la contraseña</translation>
    </message>
    <message>
        <source>Passwords do not match</source>
        <translation>Las contraseñas no coinciden</translation>
    </message>
</context>
<context>
    <name>plumewick::PasswordStrength</name>
    <message>
        <source>Could be guessed instantly</source>
        <translation>Podría adivinarse al instante</translation>
    </message>
    <message>
        <source>Could be guessed in seconds</source>
        <translation>Podría adivinarse en segundos</translation>
    </message>
    <message>
        <source>Could be guessed in minutes</source>
        <translation>Podría adivinarse en minutos</translation>
    </message>
    <message>
        <source>Could be guessed in hours</source>
        <translation>Podría adivinarse en horas</translation>
    </message>
    <message>
        <source>Could be guessed in days</source>
        <translation>Podría adivinarse en días</translation>
    </message>
    <message>
        <source>Could be guessed in months</source>
        <translation>Podría adivinarse en meses</translation>
    </message>
    <message>
        <source>Could be guessed in years</source>
        <translation>Podría adivinarse en años</translation>
    </message>
    <message>
        <source>Could be guessed in centuries</source>
        <translation>Podría adivinarse en siglos</translation>
    </message>
</context>
<context>
    <name>plumewick::QtFileChooser</name>
    <message>
        <source>Encrypted text (*.etxt)</source>
        <translation>Texto cifrado (*.etxt)</translation>
    </message>
</context>
<context>
    <name>plumewick::Sheet</name>
    <message>
        <source>Plumewick</source>
        <translation>Plumewick</translation>
    </message>
</context>
</TS>
