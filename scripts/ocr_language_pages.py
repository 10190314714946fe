"""Text pages in Russian and Spanish for the OCR language checks
(scripts/ocr-language-check, bench/ocr-vs-peers.sh): six pages a language,
each holding every letter of its alphabet, small and capital (Russian:
the 33 letters with ё and ъ; Spanish: the 27 with ñ, the accented vowels,
ü, ¿ and ¡), set by LibreOffice on A4 pages in DejaVu Serif at 11 points,
rasterised at 300 dpi by pdftoppm, clean and degraded (blurred, with
noise, by ImageMagick).
"""
import html
import os
import shutil
import subprocess

RUSSIAN = [
    "Съешь же ещё этих мягких французских булок, да выпей чаю.",
    "Широкая электрификация южных губерний даст мощный толчок подъёму сельского хозяйства.",
    "Любя, съешь щипцы, — вздохнёт мэр, — кайф жгуч.",
    "Отчёт о работе склада за прошлый квартал был подписан директором в пятницу вечером.",
    "В таблице указаны номера изделий, их количество, цена и дата поставки.",
    "Ёлки у дороги стояли в снегу, а над рекой поднимался густой белый туман.",
    "Инженер проверил чертёж ещё раз и нашёл две ошибки в размерах деталей.",
    "Юный художник рисовал старый дом с резными ставнями и высоким крыльцом.",
    "Щедрая осень принесла богатый урожай яблок, груш и поздней капусты.",
    "Цех выпустил триста двадцать новых станков, и все они прошли испытания.",
    "Жители города собрались на площади, чтобы обсудить строительство моста.",
    "Эта книга рассказывает о путешествии двух друзей по северным озёрам.",
    "Фабрика получила заказ на изготовление мебели для новой школы.",
    "Хороший учитель объясняет сложные вещи простыми и понятными словами.",
    "Чайник закипел, и бабушка разлила горячий чай по синим чашкам.",
    "Шофёр остановил грузовик у ворот и подал накладную охраннику.",
    "Зимой в деревне рано темнеет, и окна домов светятся тёплым жёлтым светом.",
    "Каждый сотрудник отдела получил копию приказа и расписался в журнале.",
    "Группа туристов поднялась на перевал к полудню и сделала привал у ручья.",
    "Объявление о собрании висело на двери подъезда с понедельника.",
    "Поезд отправился точно по расписанию, и вагоны мягко покатились на восток.",
    "Мастер аккуратно подъехал к причалу и привязал лодку к старому столбу.",
    "Библиотека работает ежедневно, кроме воскресенья, с девяти утра до шести вечера.",
    "Ямщик погонял лошадей, и сани быстро скользили по укатанной дороге.",
    "Рабочие закончили ремонт крыши раньше срока и получили премию.",
    "Опытный врач внимательно выслушал больного и выписал ему лекарство.",
    "Дети играли во дворе до самого вечера, пока их не позвали ужинать.",
    "Научная конференция соберёт учёных из разных городов и стран.",
    "Гость поблагодарил хозяев за радушный приём и вкусный обед.",
    "Новый сорт пшеницы хорошо переносит засуху и даёт высокий урожай.",
    "Вечером в парке играл духовой оркестр, и пары кружились в вальсе.",
    "Акт приёмки оборудования составлен в двух экземплярах и заверен печатью.",
    "Улица была вымощена камнем, а вдоль неё росли старые липы.",
    "Птицы вернулись с юга, и в лесу снова зазвучали их звонкие песни.",
    "Лаборатория провела сорок опытов и подготовила подробный отчёт.",
]
RUSSIAN_CAPITALS = "АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ"

SPANISH = [
    "¿Quién dijo que el pingüino ñoño no baila? ¡Él sí sabe bailar!",
    "El veloz murciélago hindú comía feliz cardillo y kiwi.",
    "La cigüeña tocaba el saxofón detrás del palenque de paja.",
    "Jovencillo emponzoñado de whisky, ¡qué figurota exhibe!",
    "El informe del almacén se entregó el viernes por la tarde al director.",
    "¿Cuántas cajas llegaron ayer? ¡Más de cien, y todas en buen estado!",
    "La niña pequeña leía un cuento sobre un dragón que vivía en la montaña.",
    "Año tras año, los campesinos recogen la cosecha de trigo en agosto.",
    "El ingeniero revisó el plano otra vez y encontró dos errores de medida.",
    "Ésta es la última reunión del comité antes de las vacaciones de invierno.",
    "Úrsula compró pan, queso y aceitunas en el mercado de la plaza.",
    "Íñigo escribió una carta a su abuela para contarle sus aventuras.",
    "Óscar trabaja en una fábrica de muebles cerca del río.",
    "Ángela prepara una sopa caliente con verduras frescas del huerto.",
    "Ñandúes y guanacos corren libres por la llanura del sur.",
    "El tren salió puntual y los vagones avanzaron despacio hacia el norte.",
    "La biblioteca abre todos los días, excepto el domingo, de nueve a seis.",
    "¿Sabías que el camión llegó tarde porque la carretera estaba cortada?",
    "Los niños jugaron en el patio hasta que sus padres los llamaron a cenar.",
    "El médico escuchó con atención al paciente y le recetó un jarabe.",
    "En la tabla se indican los números de pieza, la cantidad, el precio y la fecha.",
    "Una orquesta tocaba en el parque y muchas parejas bailaban el vals.",
    "El maestro explicó la lección con palabras sencillas y ejemplos claros.",
    "Cada empleado recibió una copia del contrato y firmó en el registro.",
    "La señora Muñoz vendió su casa junto al mar y se mudó a la ciudad.",
    "¡Qué alegría volver a ver el jardín lleno de rosas y girasoles!",
    "El equipo de rescate encontró a los excursionistas sanos y salvos.",
    "La conferencia reunirá a científicos de distintos países y universidades.",
    "Después de la lluvia, el aire del bosque olía a tierra mojada y pino.",
    "El panadero se levanta muy temprano para hornear el pan del día.",
    "Vimos un barco pesquero que regresaba al puerto con las redes llenas.",
    "La exposición de pintura estará abierta hasta finales de octubre.",
    "El acta de recepción del equipo se firmó por duplicado y lleva sello.",
    "Xavier y Zoe viajaron en bicicleta por los caminos de la sierra.",
]
SPANISH_CAPITALS = "ABCDEFGHIJKLMNÑOPQRSTUVWXYZ"
# On every Spanish page: the accented capitals, ü, k and w.
SPANISH_ALWAYS = ["Ésta es la historia de Ángela, Óscar, Íñigo y Úrsula: ¿vieron al pingüino del kiosco de Walter, que vende kiwis?"]

LANGUAGES = {
    "ru": {"sentences": RUSSIAN, "capitals": RUSSIAN_CAPITALS, "tesseract": "rus", "always": [], "notice": [],
           "heading": "Страница {n}. Сводка отдела за месяц"},
    "es": {"sentences": SPANISH, "capitals": SPANISH_CAPITALS, "tesseract": "spa", "always": SPANISH_ALWAYS,
           "notice": ["Jovencillo emponzoñado de whisky, ¡qué figurota exhibe!", SPANISH_ALWAYS[0]],
           "heading": "Página {n}. Resumen del mes"},
}
PAGES = 6


def page_text(language, n):
    """The text of page n (1-based): a heading, three paragraphs of nine
    sentences each (a pangram first, then the others in turn), and a notice
    in capitals, as headings and table heads are set: two pangrams, which
    hold every capital."""
    spec = LANGUAGES[language]
    sentences = spec["sentences"]
    pangrams, others = sentences[:3], sentences[3:]
    start = (n - 1) * 7
    always = spec["always"]
    chosen = [pangrams[(n - 1) % 3]] + always + [others[(start + k) % len(others)] for k in range(26 - len(always))]
    paragraphs = [" ".join(chosen[k:k + 9]) for k in range(0, 27, 9)]
    notice = spec["notice"] or [pangrams[(n - 1 + k) % 3] for k in (1, 2)]
    capitals = " ".join(sentence.upper() for sentence in notice)
    return "\n\n".join([spec["heading"].format(n=n)] + paragraphs + [capitals])


def page_html(texts):
    """One HTML document of the pages, each starting on a new page."""
    parts = ['<html><head><meta charset="utf-8"><style>body{font-family:"DejaVu Serif";font-size:11pt} '
             'p{margin:0 0 9pt 0}</style></head><body>']
    for i, text in enumerate(texts):
        for k, paragraph in enumerate(text.split("\n\n")):
            style = ' style="page-break-before: always"' if i > 0 and k == 0 else ""
            parts.append(f"<p{style}>{html.escape(paragraph)}</p>")
    parts.append("</body></html>")
    return "\n".join(parts)


def render_pages(texts, work):
    """The pages set by LibreOffice (A4, DejaVu Serif 11 pt) into work/pages.pdf
    and rasterised at 300 dpi in grey: [work/page-N.png]."""
    source = os.path.join(work, "pages.html")
    with open(source, "w", encoding="utf-8") as f:
        f.write(page_html(texts))
    profile = "file://" + os.path.join(work, "lo-profile")
    subprocess.run(["soffice", f"-env:UserInstallation={profile}", "--headless", "--convert-to",
                    "pdf:writer_pdf_Export", "--infilter=HTML (StarWriter)", "--outdir", work, source],
                   check=True, capture_output=True, timeout=300)
    pdf = os.path.join(work, "pages.pdf")
    subprocess.run(["pdftoppm", "-r", "300", "-gray", "-png", pdf, os.path.join(work, "page")], check=True)
    pages = sorted(name for name in os.listdir(work) if name.startswith("page-") and name.endswith(".png"))
    if len(pages) != len(texts):
        raise RuntimeError(f"LibreOffice set {len(pages)} pages for {len(texts)} texts (a text ran over its page)")
    return [os.path.join(work, name) for name in pages]


def degrade(clean, degraded):
    """A blurred copy of the page with noise, as a worn scan looks."""
    subprocess.run(["convert", clean, "-blur", "0x1.6", "-attenuate", "2.2", "+noise", "Gaussian",
                    "-colorspace", "Gray", "-depth", "8", "-units", "PixelsPerInch", "-density", "300", degraded],
                   check=True)


def make_pages(cache):
    """[(language, name, folder)] of every page, made where missing: each
    folder holds truth.txt, clean.png and degraded.png."""
    out, texts = [], []
    for language in LANGUAGES:
        for n in range(1, PAGES + 1):
            name = f"{language}-{n}"
            out.append((language, name, os.path.join(cache, name)))
            texts.append(page_text(language, n))
    if all(os.path.exists(os.path.join(folder, "degraded.png")) for _, _, folder in out):
        return out
    work = os.path.join(cache, "set")
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    for (language, name, folder), text, image in zip(out, texts, render_pages(texts, work)):
        os.makedirs(folder, exist_ok=True)
        shutil.copyfile(image, os.path.join(folder, "clean.png"))
        degrade(os.path.join(folder, "clean.png"), os.path.join(folder, "degraded.png"))
        with open(os.path.join(folder, "truth.txt"), "w", encoding="utf-8") as f:
            f.write(text + "\n")
    return out


def missing_letters(language, text):
    """The letters of the alphabet (both cases) and marks the text lacks."""
    capitals = LANGUAGES[language]["capitals"]
    wanted = set(capitals) | set(capitals.lower())
    if language == "es":
        wanted |= set("áéíóúüÁÉÍÓÚ¿¡")
    return sorted(wanted - set(text))
